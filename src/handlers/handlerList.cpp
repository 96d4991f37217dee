#include "handlers/handlerList.h"

#include "handlers/zarnHandler_basic.h"
#include "handlers/zarnHandler_data.h"
#include "handlers/zarnHandler_edit.h"

const std::array<ZarnHandler_base*, 3>& handlers() {
    static ZarnHandler_basic basic;
    static ZarnHandler_edit edit;
    static ZarnHandler_data data;
    static const std::array<ZarnHandler_base*, 3> list = {&basic, &edit, &data};
    return list;
}
