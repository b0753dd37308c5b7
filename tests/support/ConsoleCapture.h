#pragma once
// Collects what the code under test writes to standard output (std::cout) for the
// lifetime of the guard, then puts the real stream back.

#include <iostream>
#include <sstream>
#include <string>

namespace TestSupport {

class ConsoleCapture {
public:
    ConsoleCapture() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~ConsoleCapture() { std::cout.rdbuf(previous_); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Text() const { return buffer_.str(); }
    void Clear() { buffer_.str(std::string()); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

}  // namespace TestSupport
