#pragma once
// A small result model: elements with named text attributes that nest (messages hold
// subjects, objects, lists and properties; objects hold lists and properties; lists
// hold objects), and its property-tree / XML text form.
//
// Builders create a child, fill it and append it to the parent's public list; from
// then on the parent owns it. Elements are not copyable.

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class OutputElement {
public:
    OutputElement() = default;
    OutputElement(const OutputElement&) = delete;
    OutputElement& operator=(const OutputElement&) = delete;

    // The empty text when the name is not set, so missing and empty look the same.
    std::string GetAttribute(const std::string& name) const;
    // Replaces an earlier value of the same name.
    void SetAttribute(const std::string& name, const std::string& value);
    // Names in map order (byte-wise ascending).
    std::vector<std::string> GetAttributeNames() const;

    // Sets an attribute for each child of the node's "<xmlattr>" child, in document
    // order; attributes not named there stay as they are.
    void ReadAttributes(const boost::property_tree::ptree& node);
    // Adds an "<xmlattr>" child holding the attributes in name order; nothing when
    // there are none.
    void WriteAttributes(boost::property_tree::ptree& node) const;

protected:
    ~OutputElement() = default;

private:
    std::map<std::string, std::string> attributes_;
};

class OutputProperty;
class OutputList;
class OutputObject;
class OutputSubject;

// "Property": attributes and a text value.
class OutputProperty : public OutputElement {
public:
    OutputProperty() = default;
    ~OutputProperty() = default;

    void ToPtree(boost::property_tree::ptree& parent) const;
    static std::unique_ptr<OutputProperty> FromPtree(const boost::property_tree::ptree& node);

    std::string value;
};

// "List": objects.
class OutputList : public OutputElement {
public:
    OutputList() = default;
    ~OutputList();

    void ToPtree(boost::property_tree::ptree& parent) const;
    static std::unique_ptr<OutputList> FromPtree(const boost::property_tree::ptree& node);

    std::vector<std::unique_ptr<OutputObject>> Objects;
};

// "Object": lists and properties.
class OutputObject : public OutputElement {
public:
    OutputObject() = default;
    ~OutputObject();

    void ToPtree(boost::property_tree::ptree& parent) const;
    static std::unique_ptr<OutputObject> FromPtree(const boost::property_tree::ptree& node);

    std::vector<std::unique_ptr<OutputList>> Lists;
    std::vector<std::unique_ptr<OutputProperty>> Properties;
};

// "Subject": objects, lists and properties.
class OutputSubject : public OutputElement {
public:
    OutputSubject() = default;
    ~OutputSubject();

    void ToPtree(boost::property_tree::ptree& parent) const;
    static std::unique_ptr<OutputSubject> FromPtree(const boost::property_tree::ptree& node);

    std::vector<std::unique_ptr<OutputObject>> Objects;
    std::vector<std::unique_ptr<OutputList>> Lists;
    std::vector<std::unique_ptr<OutputProperty>> Properties;
};

// "Message": the whole result; subjects, objects, lists and properties.
class OutputMessage : public OutputElement {
public:
    OutputMessage() = default;
    ~OutputMessage();

    void ToPtree(boost::property_tree::ptree& parent) const;

    // The message as XML text (header line, then the elements without indentation).
    std::string ToXmlString() const;
    // The first top-level "Message" of the text, or null when there is none or the
    // text is not well-formed XML.
    static std::unique_ptr<OutputMessage> FromXmlString(const std::string& text);

    std::vector<std::unique_ptr<OutputSubject>> Subjects;
    std::vector<std::unique_ptr<OutputObject>> Objects;
    std::vector<std::unique_ptr<OutputList>> Lists;
    std::vector<std::unique_ptr<OutputProperty>> Properties;
};
