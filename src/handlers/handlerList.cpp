/*
 * Function-local statics, built on first call; the list's third entry is the same object that
 * dataHandler() returns.
 */
#include "handlers/handlerList.h"

#include "handlers/zarnHandler_basic.h"
#include "handlers/zarnHandler_data.h"
#include "handlers/zarnHandler_edit.h"

ZarnHandler_data& dataHandler() {
    static ZarnHandler_data data;
    return data;
}

const std::array<ZarnHandler_base*, 3>& handlers() {
    static ZarnHandler_basic basic;
    static ZarnHandler_edit edit;
    static const std::array<ZarnHandler_base*, 3> list = {&basic, &edit, &dataHandler()};
    return list;
}
