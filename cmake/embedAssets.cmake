# Writes OUTPUT, a C++ source that holds each file of ASSET_DIR as the
# content of a page below assets/ (run at build time, when an asset changes).
file(GLOB assets "${ASSET_DIR}/*")
list(SORT assets)
string(CONCAT body "// Made at build time from the files of src/site/assets.\n#include \"site/siteAssets.h\"\n\n"
       "std::vector<SitePage> siteAssets() {\n    return {\n")
foreach(asset ${assets})
  file(READ "${asset}" content)
  get_filename_component(name "${asset}" NAME)
  string(APPEND body "        {\"assets/${name}\", R\"zarnasset(${content})zarnasset\"},\n")
endforeach()
string(APPEND body "    };\n}\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
