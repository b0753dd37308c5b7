/*
 * The recorder installs a Sink as the current Logger on construction and clears the current logger
 * on destruction. The Sink appends each (tag, text) write to a vector it shares with the recorder,
 * so queries see the lines in write order.
 */
#pragma once
// Makes a logger current that keeps every line in memory, for tests that check what a
// component logged; logging is off again afterwards.

#include "common/Logger.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DiscoveryTest {

class LogRecorder {
public:
    using Line = std::pair<std::string, std::string>;  // tag, text

    LogRecorder()
    {
        auto logger = std::make_unique<Sink>(lines_);
        Logger::SetCurrent(std::move(logger));
    }
    ~LogRecorder() { Logger::SetCurrent(nullptr); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const std::vector<Line>& Lines() const { return *lines_; }
    bool Has(const std::string& tag, const std::string& text) const
    {
        return std::find(lines_->begin(), lines_->end(), Line{tag, text}) != lines_->end();
    }
    // Tags match exactly; texts come back in the order written.
    std::vector<std::string> TextsOf(const std::string& tag) const
    {
        std::vector<std::string> texts;
        for (const auto& [lineTag, text] : *lines_)
            if (lineTag == tag) texts.push_back(text);
        return texts;
    }

private:
    class Sink : public Logger {
    public:
        explicit Sink(std::shared_ptr<std::vector<Line>> lines) : lines_(std::move(lines)) {}
        void Write(const std::string& tag, const std::string& text) override { lines_->emplace_back(tag, text); }

    private:
        std::shared_ptr<std::vector<Line>> lines_;
    };

    // Shared with the sink, so the lines stay readable whichever of the two goes first.
    std::shared_ptr<std::vector<Line>> lines_ = std::make_shared<std::vector<Line>>();
};

}  // namespace DiscoveryTest
