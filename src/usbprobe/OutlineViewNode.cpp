/*
 * Builds an ordered tree in which each node owns its children, and renders it as indented text, as
 * matches for one name, or as nested Qt maps. Appending is positional: a depth is followed through
 * the newest child at each level, so a parent must be added before its children and before any
 * later sibling. The readers walk children in insertion order and leave the tree unchanged.
 */
#include "usbprobe/OutlineViewNode.h"

#include <QVariantList>

namespace lumavue {

OutlineViewNode::OutlineViewNode(std::string name, std::string value)
    : _name(std::move(name)), _value(std::move(value))
{
}

void OutlineViewNode::addChild(std::unique_ptr<OutlineViewNode> child)
{
    if (child)
        _children.push_back(std::move(child));
}

OutlineViewNode *OutlineViewNode::childAtIndex(int index) const
{
    // Checked before the cast below, which would turn -1 into a huge index.
    if (index < 0 || index >= childrenCount())
        return nullptr;
    return _children[size_t(index)].get();
}

// With depth 2 and a newest path of A then B, the node lands under B; a depth of 0 or less appends
// to this node.
OutlineViewNode *OutlineViewNode::addNode(std::unique_ptr<OutlineViewNode> node, int depth)
{
    if (!node)
        return nullptr;
    OutlineViewNode *target = this;
    for (int i = 0; i < depth; ++i) {
        if (target->_children.empty())
            return nullptr;
        target = target->_children.back().get();
    }
    // Taken before the move, which empties `node`. The address stays good when the vector grows,
    // because only the owning pointers move; it ends when the parent drops its children.
    OutlineViewNode *added = node.get();
    target->_children.push_back(std::move(node));
    return added;
}

OutlineViewNode *OutlineViewNode::addNodeWithName(std::string_view name, std::string_view value, int depth)
{
    // Name and value are checked separately, so a bad value still leaves a node with its name.
    auto text = [](std::string_view s) { return isValidUtf8(s) ? std::string(s) : std::string(); };
    return addNode(std::make_unique<OutlineViewNode>(text(name), text(value)), depth);
}

// This is the most recently appended path, which need not be the longest branch.
OutlineViewNode *OutlineViewNode::deepestChild()
{
    OutlineViewNode *node = this;
    while (!node->_children.empty())
        node = node->_children.back().get();
    return node;
}

// Writes children only, so the node it is called on never appears in its own text.
void OutlineViewNode::appendStringRepresentation(std::string &out, int indent, bool valuesOnly) const
{
    for (const auto &child : _children) {
        for (int i = 0; i < indent; ++i)
            out += "    ";
        if (!valuesOnly) {
            out += child->_name;
            out += "   ";
        }
        out += child->_value;
        out += '\n';
        child->appendStringRepresentation(out, indent + 1, valuesOnly);
    }
}

std::string OutlineViewNode::stringRepresentation(int level) const
{
    std::string out;
    // Direct children start one indent deeper here than in the values-only form: at level 0, four
    // spaces against none.
    appendStringRepresentation(out, level + 1, false);
    return out;
}

std::string OutlineViewNode::stringRepresentationOfValues(int level) const
{
    std::string out;
    appendStringRepresentation(out, level, true);
    return out;
}

// Folds ASCII letters only, independent of locale; bytes of multi-byte characters must match
// exactly.
static bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

void OutlineViewNode::appendMatching(std::string &out, std::string_view name) const
{
    for (const auto &child : _children) {
        if (equalsIgnoringCase(child->_name, name)) {
            out += child->_name;
            out += "   ";
            out += child->_value;
        }
        // Descends below a match too, so matches nested under it are also listed, after it.
        child->appendMatching(out, name);
    }
}

std::string OutlineViewNode::stringRepresentation(std::string_view name, int /*startingLevel*/) const
{
    // The level only shaped indentation in the full form; matches are joined without any.
    std::string out;
    appendMatching(out, name);
    return out;
}

QVariantMap OutlineViewNode::dictionaryVersionOfMe() const
{
    // A list keeps insertion order and repeated names, which a map keyed by name would lose.
    QVariantList children;
    children.reserve(qsizetype(_children.size()));
    for (const auto &child : _children) {
        if (child->isExpandable())
            children.append(child->dictionaryVersionOfMe());
        else if (child->_name.empty())
            children.append(QString::fromStdString(child->_value));
        else
            children.append(QVariantMap{{QString::fromStdString(child->_name), QString::fromStdString(child->_value)}});
    }
    return QVariantMap{
        {QStringLiteral("nodeName"), QString::fromStdString(_name)},
        {QStringLiteral("nodeValue"), QString::fromStdString(_value)},
        {QStringLiteral("children"), children},
    };
}

bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        // Lead bytes C0 and C1 could only start overlong forms, and F5 upwards would exceed
        // U+10FFFF; stray continuation bytes 80 to BF also fall through to the rejection.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // n - i includes the lead byte, so E2 82 at the end of the text has 2 left where 3 are
        // needed and is rejected.
        if (n - i <= size_t(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Lead bytes alone do not rule these out: E0 80 80 decodes to 0, an overlong form, and ED
        // A0 80 to the surrogate D800.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

} // namespace lumavue
