#pragma once
// Checks that a call throws and that the message is exactly the expected one.

#include <gtest/gtest.h>

#include <exception>

template <class F>
void expect_throw_message(F &&f, const char *message) {
    try {
        f();
        ADD_FAILURE() << "expected an exception with message: " << message;
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), message);
    }
}
