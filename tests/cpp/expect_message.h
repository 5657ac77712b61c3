#pragma once
// Checks that a call throws a std::exception carrying an exact message.

#include <gtest/gtest.h>

#include <exception>

template <class F>
void expect_throw_message(F &&f, const char *message) {
    try {
        f();
        FAIL() << "expected an exception with message: " << message;
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), message);
    }
}
