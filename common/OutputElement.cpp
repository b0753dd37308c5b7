#include "common/OutputElement.h"

#include "common/XmlText.h"

#include <utility>

using boost::property_tree::ptree;

namespace {

const char* const kAttributesKey = "<xmlattr>";
const char* const kMessageName = "Message";
const char* const kSubjectName = "Subject";
const char* const kObjectName = "Object";
const char* const kListName = "List";
const char* const kPropertyName = "Property";

// A new node under the parent, even when the parent has one of that name already
// (a plain put would overwrite it).
ptree& AddNode(ptree& parent, const char* name, const std::string& data = std::string())
{
    return parent.push_back(ptree::value_type(name, ptree(data)))->second;
}

template <typename Element>
void WriteChildren(const std::vector<std::unique_ptr<Element>>& children, ptree& node)
{
    for (const auto& child : children) {
        if (child) {
            child->ToPtree(node);
        }
    }
}

template <typename Element>
void ReadChild(const ptree& node, std::vector<std::unique_ptr<Element>>& children)
{
    children.push_back(Element::FromPtree(node));
}

// Children are released list by list in member order, each front to back.
template <typename Element>
void Release(std::vector<std::unique_ptr<Element>>& children)
{
    for (auto& child : children) {
        child.reset();
    }
    children.clear();
}

// Reads what a message, subject, object or list node holds: its attributes, then the
// children of the kinds it takes, in document order; anything else is passed over.
template <typename Element>
void ReadElement(const ptree& node, Element& element);

template <>
void ReadElement(const ptree& node, OutputMessage& message)
{
    message.ReadAttributes(node);
    for (const auto& [key, child] : node) {
        if (key == kSubjectName) {
            ReadChild(child, message.Subjects);
        } else if (key == kObjectName) {
            ReadChild(child, message.Objects);
        } else if (key == kListName) {
            ReadChild(child, message.Lists);
        } else if (key == kPropertyName) {
            ReadChild(child, message.Properties);
        }
    }
}

template <>
void ReadElement(const ptree& node, OutputSubject& subject)
{
    subject.ReadAttributes(node);
    for (const auto& [key, child] : node) {
        if (key == kObjectName) {
            ReadChild(child, subject.Objects);
        } else if (key == kListName) {
            ReadChild(child, subject.Lists);
        } else if (key == kPropertyName) {
            ReadChild(child, subject.Properties);
        }
    }
}

template <>
void ReadElement(const ptree& node, OutputObject& object)
{
    object.ReadAttributes(node);
    for (const auto& [key, child] : node) {
        if (key == kListName) {
            ReadChild(child, object.Lists);
        } else if (key == kPropertyName) {
            ReadChild(child, object.Properties);
        }
    }
}

template <>
void ReadElement(const ptree& node, OutputList& list)
{
    list.ReadAttributes(node);
    for (const auto& [key, child] : node) {
        if (key == kObjectName) {
            ReadChild(child, list.Objects);
        }
    }
}

} // namespace

// --- OutputElement

std::string OutputElement::GetAttribute(const std::string& name) const
{
    auto found = attributes_.find(name);
    return found != attributes_.end() ? found->second : std::string();
}

void OutputElement::SetAttribute(const std::string& name, const std::string& value)
{
    attributes_[name] = value;
}

std::vector<std::string> OutputElement::GetAttributeNames() const
{
    std::vector<std::string> names;
    names.reserve(attributes_.size());
    for (const auto& [name, value] : attributes_) {
        names.push_back(name);
    }
    return names;
}

void OutputElement::ReadAttributes(const ptree& node)
{
    auto holder = node.find(kAttributesKey);
    if (holder == node.not_found()) {
        return;
    }
    for (const auto& [name, attribute] : holder->second) {
        SetAttribute(name, attribute.data());
    }
}

void OutputElement::WriteAttributes(ptree& node) const
{
    if (attributes_.empty()) {
        return;
    }
    ptree& holder = AddNode(node, kAttributesKey);
    // Each attribute is one child keyed by its whole name. Taking the name as a dotted
    // tree path would split "a.b" into nested nodes and lose the value in the XML.
    for (const auto& [name, value] : attributes_) {
        holder.push_back(ptree::value_type(name, ptree(value)));
    }
}

// --- OutputProperty

void OutputProperty::ToPtree(ptree& parent) const
{
    ptree& node = AddNode(parent, kPropertyName, value);
    WriteAttributes(node);
}

std::unique_ptr<OutputProperty> OutputProperty::FromPtree(const ptree& node)
{
    auto property = std::make_unique<OutputProperty>();
    property->ReadAttributes(node);
    property->value = node.data();
    return property;
}

// --- OutputList

OutputList::~OutputList()
{
    Release(Objects);
}

void OutputList::ToPtree(ptree& parent) const
{
    ptree& node = AddNode(parent, kListName);
    WriteAttributes(node);
    WriteChildren(Objects, node);
}

std::unique_ptr<OutputList> OutputList::FromPtree(const ptree& node)
{
    auto list = std::make_unique<OutputList>();
    ReadElement(node, *list);
    return list;
}

// --- OutputObject

OutputObject::~OutputObject()
{
    Release(Lists);
    Release(Properties);
}

void OutputObject::ToPtree(ptree& parent) const
{
    ptree& node = AddNode(parent, kObjectName);
    WriteAttributes(node);
    WriteChildren(Properties, node);
    WriteChildren(Lists, node);
}

std::unique_ptr<OutputObject> OutputObject::FromPtree(const ptree& node)
{
    auto object = std::make_unique<OutputObject>();
    ReadElement(node, *object);
    return object;
}

// --- OutputSubject

OutputSubject::~OutputSubject()
{
    Release(Objects);
    Release(Lists);
    Release(Properties);
}

void OutputSubject::ToPtree(ptree& parent) const
{
    ptree& node = AddNode(parent, kSubjectName);
    WriteAttributes(node);
    WriteChildren(Properties, node);
    WriteChildren(Objects, node);
    WriteChildren(Lists, node);
}

std::unique_ptr<OutputSubject> OutputSubject::FromPtree(const ptree& node)
{
    auto subject = std::make_unique<OutputSubject>();
    ReadElement(node, *subject);
    return subject;
}

// --- OutputMessage

OutputMessage::~OutputMessage()
{
    Release(Subjects);
    Release(Objects);
    Release(Lists);
    Release(Properties);
}

void OutputMessage::ToPtree(ptree& parent) const
{
    ptree& node = AddNode(parent, kMessageName);
    WriteAttributes(node);
    WriteChildren(Properties, node);
    WriteChildren(Subjects, node);
    WriteChildren(Objects, node);
    WriteChildren(Lists, node);
}

std::string OutputMessage::ToXmlString() const
{
    ptree tree;
    ToPtree(tree);
    return PtreeToXml(tree);
}

std::unique_ptr<OutputMessage> OutputMessage::FromXmlString(const std::string& text)
{
    ptree tree;
    XmlToPtree(text, tree);
    for (const auto& [key, node] : tree) {
        if (key == kMessageName) {
            auto message = std::make_unique<OutputMessage>();
            ReadElement(node, *message);
            return message;
        }
    }
    return nullptr;
}
