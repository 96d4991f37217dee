// The list of file-content handlers, in a fixed order that callers rely on:
// 0 the BASIC program handler, 1 the EDIT handler, 2 the data handler. The
// EDIT handler comes before the data handler because every EDIT sector is
// also a well-formed data record.
//
// A handler keeps the messages of one check at a time, so whoever checks
// files owns a list of its own: a program keeps one for its whole run, and
// work on another thread makes its own.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "handlers/zarnHandler_base.h"
#include "handlers/zarnHandler_basic.h"
#include "handlers/zarnHandler_data.h"
#include "handlers/zarnHandler_edit.h"

inline constexpr std::size_t kBasicHandler = 0;
inline constexpr std::size_t kEditHandler = 1;
inline constexpr std::size_t kDataHandler = 2;

class HandlerList {
public:
    HandlerList() = default;
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;

    ZarnHandler_base* operator[](std::size_t index) const { return list_.at(index); }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }
    static constexpr std::size_t size() { return 3; }
    // The list in its order, for the handler choice.
    operator std::span<ZarnHandler_base* const>() const { return list_; }

    ZarnHandler_basic& basic() { return basic_; }
    ZarnHandler_edit& edit() { return edit_; }
    // The data handler, for the check of one record's values that only it has.
    ZarnHandler_data& data() { return data_; }

private:
    ZarnHandler_basic basic_;
    ZarnHandler_edit edit_;
    ZarnHandler_data data_;
    std::array<ZarnHandler_base*, 3> list_ = {&basic_, &edit_, &data_};
};
