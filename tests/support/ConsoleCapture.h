#pragma once
// Collects what the code under test writes to standard output (std::cout), or to another
// stream such as std::cerr, for the lifetime of the guard, then puts the real stream back.

#include <iostream>
#include <sstream>
#include <string>

namespace TestSupport {

class ConsoleCapture {
public:
    explicit ConsoleCapture(std::ostream& stream = std::cout)
        : stream_(stream), previous_(stream.rdbuf(buffer_.rdbuf()))
    {
    }
    ~ConsoleCapture() { stream_.rdbuf(previous_); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Text() const { return buffer_.str(); }
    void Clear() { buffer_.str(std::string()); }

private:
    std::ostringstream buffer_;
    std::ostream& stream_;
    std::streambuf* previous_;
};

}  // namespace TestSupport
