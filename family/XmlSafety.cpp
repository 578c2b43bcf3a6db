#include "family/XmlSafety.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace family
{
namespace
{
bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

// The ASCII characters the parser accepts in tag and attribute names. Any other
// character where a name must stand makes the text count as not well-formed.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

char lower (char c) noexcept { return c >= 'A' && c <= 'Z' ? (char) (c + ('a' - 'A')) : c; }

bool isHexDigit (char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/** Scans one NUL-terminated UTF-8 text; see xmlSafeToParse. */
class NestingScan
{
public:
    NestingScan (const char* textToScan, int maxDepthAllowed) noexcept
        : s (textToScan), n (std::strlen (textToScan)), maxDepth (maxDepthAllowed)
    {
    }

    bool safe() noexcept
    {
        if (containsDocType())
            return false;
        return deepestLevel() <= maxDepth;
    }

private:
    bool startsWith (std::size_t at, const char* prefix) const noexcept
    {
        const auto length = std::strlen (prefix);
        return at + length <= n && std::memcmp (s + at, prefix, length) == 0;
    }

    std::size_t find (std::size_t from, const char* needle) const noexcept
    {
        const auto length = std::strlen (needle);
        for (auto at = from; at + length <= n; ++at)
            if (std::memcmp (s + at, needle, length) == 0)
                return at;
        return npos;
    }

    bool containsDocType() const noexcept
    {
        static constexpr char name[] = "<!doctype";
        const auto length = sizeof (name) - 1;
        for (std::size_t at = 0; at + length <= n; ++at)
        {
            std::size_t k = 0;
            while (k < length && lower (s[at + k]) == name[k])
                ++k;
            if (k == length)
                return true;
        }
        return false;
    }

    /** Length of the well-formed entity at `at` (which holds '&'), or 0 for any other. */
    std::size_t entityLength (std::size_t at) const noexcept
    {
        for (const char* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = std::strlen (named);
            std::size_t k = 0;
            while (k < length && at + 1 + k < n && lower (s[at + 1 + k]) == named[k])
                ++k;
            if (k == length)
                return length + 1;
        }
        if (at + 2 < n && s[at + 1] == '#')
        {
            const bool hex = s[at + 2] == 'x' || s[at + 2] == 'X';
            auto end = at + (hex ? 3 : 2);
            const auto first = end;
            while (end < n && (hex ? isHexDigit (s[end]) : (s[end] >= '0' && s[end] <= '9')))
                ++end;
            const auto digits = end - first;
            if (digits >= 1 && digits <= (hex ? 8u : 12u) && end < n && s[end] == ';')
                return end + 1 - at;
        }
        return 0;
    }

    /** The deepest level the text can reach, or more than maxDepth as soon as it can exceed it. */
    int deepestLevel() noexcept
    {
        while (pos < n)
        {
            const char c = s[pos];
            if (c == '&')
            {
                if (depth == 0)
                    return deepest; // text outside the root: the parser stops there
                const auto length = entityLength (pos);
                if (length == 0)
                    return notWellFormed();
                pos += length;
                continue;
            }
            if (c != '<')
            {
                // Outside the root the parser stops at anything but white space. It
                // may take characters beyond ASCII for white space (that depends on
                // the locale), so those are not followed.
                if (depth == 0 && (c & 0x80) != 0)
                    return notWellFormed();
                if (depth == 0 && ! isSpace (c))
                    return deepest;
                ++pos;
                continue;
            }

            if (startsWith (pos, "<!--"))
            {
                if (! skipPast (pos + 4, "-->"))
                    return deepest;
                continue;
            }
            if (startsWith (pos, "<?"))
            {
                // Inside an element the parser loops forever on a processing
                // instruction followed by text; before the root it is harmless.
                if (depth > 0)
                    return refused();
                if (! skipPast (pos + 2, "?>"))
                    return deepest;
                continue;
            }
            if (startsWith (pos, "<![CDATA["))
            {
                if (depth == 0 || ! skipPast (pos + 9, "]]>"))
                    return deepest;
                continue;
            }
            if (startsWith (pos, "</"))
            {
                // The parser leaves the element at any end tag, whatever its name.
                if (depth == 0 || ! skipPast (pos + 2, ">") || --depth == 0)
                    return deepest;
                continue;
            }
            if (! startTag())
                return notWellFormed();
            if (deepest > maxDepth || depth == 0)
                return deepest;
        }
        return deepest;
    }

    /** Reads a start tag at pos (which holds '<'); false if it is not well-formed. */
    bool startTag() noexcept
    {
        const auto tagStart = pos;
        ++pos;
        if (pos >= n || ! isNameChar (s[pos]))
            return (pos = tagStart), false;
        while (pos < n && isNameChar (s[pos]))
            ++pos;
        deepest = std::max (deepest, ++depth);

        for (;;)
        {
            while (pos < n && isSpace (s[pos]))
                ++pos;
            if (pos >= n)
                return true; // the parser runs out of text here and stops
            if (s[pos] == '/' && pos + 1 < n && s[pos + 1] == '>')
            {
                pos += 2;
                --depth;
                return true;
            }
            if (s[pos] == '>')
            {
                ++pos;
                return true;
            }
            if (! isNameChar (s[pos]))
                return false;
            while (pos < n && isNameChar (s[pos]))
                ++pos;
            while (pos < n && isSpace (s[pos]))
                ++pos;
            if (pos >= n || s[pos] != '=')
                return false;
            ++pos;
            while (pos < n && isSpace (s[pos]))
                ++pos;
            if (pos >= n || (s[pos] != '"' && s[pos] != '\''))
                return false;
            const char quote = s[pos++];
            while (pos < n && s[pos] != quote)
            {
                if (s[pos] == '&')
                {
                    const auto length = entityLength (pos);
                    if (length == 0)
                        return false;
                    pos += length;
                }
                else
                {
                    ++pos;
                }
            }
            if (pos >= n)
                return true; // unmatched quote: the parser stops
            ++pos;
        }
    }

    int refused() const noexcept { return maxDepth + 1; }

    bool skipPast (std::size_t from, const char* end) noexcept
    {
        const auto at = find (from, end);
        if (at == npos)
            return false;
        pos = at + std::strlen (end);
        return true;
    }

    /** From here on the parser's path is not followed: every '<' left may open a level. */
    int notWellFormed() const noexcept
    {
        if (find (pos, "<?") != npos)
            return refused();
        // The parser steps one character past the first one that does not belong to
        // a character reference: past the end of the text when the reference is cut
        // off there. The framework's writers never produce a broken one.
        for (auto at = find (pos, "&#"); at != npos; at = find (at + 2, "&#"))
            if (entityLength (at) == 0)
                return refused();
        const auto opens = std::count (s + pos, s + n, '<');
        return std::max (deepest, (int) std::min<std::ptrdiff_t> (depth + opens, (std::ptrdiff_t) maxDepth + 1));
    }

    static constexpr std::size_t npos = ~std::size_t {};
    const char* s;
    std::size_t n;
    int maxDepth;
    std::size_t pos = 0;
    int depth = 0;
    int deepest = 0;
};
} // namespace

bool isValidUtf8 (const char* bytes, std::size_t numBytes) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    std::size_t i = 0;
    while (i < numBytes && b[i] != 0)
    {
        const unsigned lead = b[i];
        std::size_t extra = 0;
        std::uint32_t code = 0, lowest = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, code = lead & 0x1fu, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, code = lead & 0x0fu, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, code = lead & 0x07u, lowest = 0x10000;
        else
            return false;

        if (extra >= numBytes - i) // the sequence is cut off by the end of the data
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((b[i + k] & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (b[i + k] & 0x3fu);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

bool xmlSafeToParse (const juce::String& text, int maxDepth) noexcept
{
    return NestingScan (text.toRawUTF8(), maxDepth).safe();
}

bool xmlFileSafeToParse (const void* data, std::size_t numBytes, int maxDepth)
{
    auto* bytes = static_cast<const char*> (data);
    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                          || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return false;
    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }
    if (! isValidUtf8 (bytes, numBytes))
        return false;

    // The parser reads up to the first zero; the copy supplies one where the data has none.
    const juce::String text (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + numBytes));
    return xmlSafeToParse (text, maxDepth);
}
} // namespace family
