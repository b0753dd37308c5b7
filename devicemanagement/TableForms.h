#pragma once
// The four table forms that every object with a table of itself offers (a device, the
// device list, the scanner, a partition): build the table, apply one TextTable
// operation, drop the table. The named forms of each object forward here.

#include "common/TextTable.h"

#include <string>

namespace DeviceManagement::TableForms {

template <class Object>
std::string Print(const Object& object, const std::string& separator, bool includeHeaders)
{
    auto table = object.ToTable();
    return table ? table->ToCsv(separator, includeHeaders) : std::string();
}

template <class Object>
bool SaveCsv(const Object& object, const std::string& path, const std::string& separator,
             bool append, bool includeHeaders)
{
    auto table = object.ToTable();
    return table && table->SaveCsv(path, separator, append, includeHeaders);
}

template <class Object>
std::string Render(const Object& object, bool indent, bool frame)
{
    auto table = object.ToTable();
    return table ? table->Render(indent, frame) : std::string();
}

template <class Object>
bool SaveText(const Object& object, const std::string& path, bool indent, bool append,
              bool frame)
{
    auto table = object.ToTable();
    return table && table->SaveText(path, indent, append, frame);
}

}  // namespace DeviceManagement::TableForms
