#pragma once

// A name/value tree, one per probed USB device. Decoders append to it; readers take its text
// form (for people) or its dictionary form (for code that looks fields up by name).

#include <QVariantMap>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumavue {

class OutlineViewNode
{
public:
    OutlineViewNode() = default;
    OutlineViewNode(std::string name, std::string value);

    OutlineViewNode(const OutlineViewNode &) = delete;
    OutlineViewNode &operator=(const OutlineViewNode &) = delete;

    const std::string &name() const { return _name; }
    const std::string &value() const { return _value; }
    void setName(std::string name) { _name = std::move(name); }
    void setValue(std::string value) { _value = std::move(value); }

    // Appends a child; a null child is ignored.
    void addChild(std::unique_ptr<OutlineViewNode> child);
    int childrenCount() const { return int(_children.size()); }
    const std::vector<std::unique_ptr<OutlineViewNode>> &children() const { return _children; }
    // Null unless 0 <= index < childrenCount().
    OutlineViewNode *childAtIndex(int index) const;
    void removeAllChildren() { _children.clear(); }
    bool isExpandable() const { return !_children.empty(); }

    // Steps `depth` times into the last child, then appends there. When a step meets a node
    // without children the node is discarded. Returns the appended node, or null.
    OutlineViewNode *addNode(std::unique_ptr<OutlineViewNode> node, int depth);
    // Texts are UTF-8; a text that is not valid UTF-8 becomes the empty text.
    OutlineViewNode *addNodeWithName(std::string_view name, std::string_view value, int depth);

    // Follows the last child down as far as it goes; the node itself when it has no children.
    OutlineViewNode *deepestChild();

    // Every descendant, depth first: (level + depth) indents of four spaces, "name   value\n".
    std::string stringRepresentation(int level) const;
    // Same walk with (level + depth - 1) indents and only "value\n".
    std::string stringRepresentationOfValues(int level) const;
    // "name   value" (no line break) of every descendant whose name equals `name` ignoring case.
    std::string stringRepresentation(std::string_view name, int startingLevel) const;

    // {"nodeName", "nodeValue", "children"}; a child with children gives its own dictionary, a
    // leaf with an empty name its bare value text, any other leaf a one-entry {name: value}.
    QVariantMap dictionaryVersionOfMe() const;

private:
    void appendStringRepresentation(std::string &out, int indent, bool valuesOnly) const;
    void appendMatching(std::string &out, std::string_view name) const;

    std::string _name;
    std::string _value;
    std::vector<std::unique_ptr<OutlineViewNode>> _children;
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view text);

} // namespace lumavue
