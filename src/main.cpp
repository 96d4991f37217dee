// zarnutil: inspect and maintain Zarn disk images.
#include <string>
#include <vector>

#include "shell/zarnutil.h"

int main(int argc, char** argv) { return closeStandardOutput(mainloop(std::vector<std::string>(argv, argv + argc))); }
