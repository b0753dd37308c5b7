#pragma once
// The base of the drive data readers: a feature that owns one text table for its output.

#include "common/TextTable.h"
#include "feature/Feature.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

class Parser : public Feature {
public:
    explicit Parser(DeviceManagement::Device* device);
    Parser();
    // No device; the table is parsed from the text (see TextTable's text constructor).
    Parser(const std::string& text, const std::string& separator);
    ~Parser() override;

    // The base reads nothing: it returns false and changes nothing.
    bool Execute() override;
    // The base is always ready: status 1, state not run.
    void Initialize() override;
    // Writes the parsed data under a "data" node of the tree.
    virtual void WriteData(boost::property_tree::ptree& tree) = 0;

    // --- the owned table
    std::string ToCsv();
    std::string ToCsv(bool includeHeaders);
    std::string ToCsv(const std::string& separator);
    std::string ToCsv(const std::string& separator, bool includeHeaders);
    bool SaveCsv(const std::string& path, const std::string& separator);
    bool SaveCsv(const std::string& path, const std::string& separator, bool append);
    bool SaveCsv(const std::string& path, const std::string& separator, bool append,
                 bool includeHeaders);
    std::string ToString();
    std::string Render(bool indent);
    std::string Render(bool indent, bool frame);
    bool SaveText(const std::string& path, bool indent);
    bool SaveText(const std::string& path, bool indent, bool append);
    bool SaveText(const std::string& path, bool indent, bool append, bool frame);
    TableRowList GetRows() const;
    TextTable& GetTable() { return *table_; }
    const TextTable& GetTable() const { return *table_; }
    void ParseText(const std::string& text, const std::string& separator);
    void SetColumnWidth(int64_t column, int64_t width);

private:
    std::unique_ptr<TextTable> table_;
};
