// SPDX-License-Identifier: GPL-3.0-or-later
// The version-information structure is a tree of nodes, each laid out as
//   wLength, wValueLength, wType (16 bits each), the key (UTF-16, NUL-terminated),
//   padding to 32 bits, the value, padding to 32 bits, the children,
// with wLength covering the node and its children. Alignment is counted from the start of the
// structure, which the resource compiler and our own build both place on a 32-bit boundary.
#include "update/VersionInfo.h"

#include "update/ByteView.h"

#include <algorithm>
#include <vector>

namespace KorvelSoft::Version {
namespace {

using Detail::AlignUp4;
using Detail::ByteView;

constexpr std::uint64_t HeaderSize = 6;

struct Node {
    std::uint64_t start = 0;
    std::uint64_t declaredEnd = 0; // start + wLength, which may lie past the parent
    std::uint64_t end = 0;         // the same, cut back to the parent's end
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::u16string_view::size_type keyUnits = 0;
    std::uint64_t keyStart = 0;
    std::uint64_t valueStart = 0;
    std::uint64_t childrenStart = 0;
};

// The node at start, confined to [start, limit). None when its header or key is cut off or
// its length is too small to hold a header, which also ends any walk over its siblings.
std::optional<Node> ParseNode(const ByteView& view, std::uint64_t start, std::uint64_t limit) {
    if (start > limit || limit - start < HeaderSize) {
        return std::nullopt;
    }
    const auto length = view.U16(start);
    const auto valueLength = view.U16(start + 2);
    const auto type = view.U16(start + 4);
    if (!length || !valueLength || !type || *length < HeaderSize) {
        return std::nullopt;
    }
    Node node;
    node.start = start;
    node.declaredEnd = start + *length;
    node.end = std::min(node.declaredEnd, limit);
    node.valueLength = *valueLength;
    node.type = *type;
    node.keyStart = start + HeaderSize;

    std::uint64_t at = node.keyStart;
    for (;;) {
        if (at + 2 > node.end) {
            return std::nullopt; // key without its NUL
        }
        const auto unit = view.U16(at);
        if (!unit) {
            return std::nullopt;
        }
        at += 2;
        if (*unit == 0) {
            break;
        }
        ++node.keyUnits;
    }
    node.valueStart = AlignUp4(at);
    const std::uint64_t valueBytes =
        node.type == 1 ? std::uint64_t{node.valueLength} * 2 : node.valueLength;
    node.childrenStart = AlignUp4(node.valueStart + valueBytes);
    return node;
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool KeyEquals(const ByteView& view, const Node& node, std::u16string_view key) {
    if (node.keyUnits != key.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto unit = view.U16(node.keyStart + 2 * i);
        if (!unit || FoldAscii(*unit) != FoldAscii(key[i])) {
            return false;
        }
    }
    return true;
}

// The first child of parent whose key is key. Each step moves at least 8 bytes forward, so
// the walk ends whatever the lengths say.
std::optional<Node> FindChild(const ByteView& view, const Node& parent, std::u16string_view key) {
    std::uint64_t at = parent.childrenStart;
    while (at < parent.end) {
        const auto child = ParseNode(view, at, parent.end);
        if (!child) {
            return std::nullopt;
        }
        if (KeyEquals(view, *child, key)) {
            return child;
        }
        at = AlignUp4(child->declaredEnd);
    }
    return std::nullopt;
}

std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    while (!path.empty()) {
        const auto cut = path.find(u'\\');
        const auto part = path.substr(0, cut);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (cut == std::u16string_view::npos) {
            break;
        }
        path.remove_prefix(cut + 1);
    }
    return parts;
}

std::u16string Hex4(std::uint16_t value) {
    static constexpr char16_t Digits[] = u"0123456789abcdef";
    std::u16string text(4, u'0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = Digits[value & 0xF];
        value = static_cast<std::uint16_t>(value >> 4);
    }
    return text;
}

} // namespace

std::optional<VersionNode> QueryVersionNode(Bytes block, std::u16string_view subBlock) {
    const ByteView view(block);
    auto node = ParseNode(view, 0, view.size());
    if (!node) {
        return std::nullopt;
    }
    for (const auto key : SplitPath(subBlock)) {
        node = FindChild(view, *node, key);
        if (!node) {
            return std::nullopt;
        }
    }
    VersionNode result;
    result.type = node->type;
    result.valueLength = node->valueLength;
    if (node->valueStart < node->end) {
        result.value = block.subspan(static_cast<std::size_t>(node->valueStart),
                                     static_cast<std::size_t>(node->end - node->valueStart));
    }
    return result;
}

std::optional<std::u16string> QueryVersionText(Bytes block, std::u16string_view subBlock) {
    const auto node = QueryVersionNode(block, subBlock);
    if (!node) {
        return std::nullopt;
    }
    std::u16string text;
    if (node->valueLength == 0) {
        return text; // a block such as a string table: no text of its own
    }
    for (std::size_t i = 0; i + 1 < node->value.size(); i += 2) {
        const auto unit = static_cast<char16_t>(node->value[i] | (node->value[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

std::optional<std::uint32_t> FirstTranslation(Bytes block) {
    const auto node = QueryVersionNode(block, u"\\VarFileInfo\\Translation");
    if (!node) {
        return std::nullopt;
    }
    const std::uint64_t declared =
        node->type == 1 ? std::uint64_t{node->valueLength} * 2 : node->valueLength;
    if (declared < 4) {
        return std::nullopt;
    }
    return ByteView(node->value).U32(0);
}

std::u16string ReadVersionValue(Bytes block, std::u16string_view key) {
    const auto translation = FirstTranslation(block);
    if (!translation) {
        return {};
    }
    const auto language = static_cast<std::uint16_t>(*translation & 0xFFFF);
    const auto codePage = static_cast<std::uint16_t>(*translation >> 16);
    std::u16string path = u"\\StringFileInfo\\" + Hex4(language) + Hex4(codePage) + u"\\";
    path += key;
    return QueryVersionText(block, path).value_or(std::u16string());
}

} // namespace KorvelSoft::Version
