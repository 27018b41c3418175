// SPDX-License-Identifier: GPL-2.0-or-later
#include "TransformXml.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "TransformTime.h"

namespace orvanta::extract {

namespace TransformXml {

namespace {

// Scans XML text one tag at a time, with no document tree, and turns its transform elements into
// requests. parse pulls each tag from Tags as an Element; readTransform fills a request from a
// transform's attributes, and the parameter tags that follow go to the request added last. Tags
// keeps the read position and line count between calls, so tags come strictly in file order.
// Closing tags are not matched against opening ones; only a transform's own end matters. Requests
// reach the caller's list only when the whole text has been read without error.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    bool closing = false;     // </name>
    bool selfClosing = false; // <name ... />
    size_t line = 1;
};

// "&amp;", "&lt;", "&#233;" ... as the characters they stand for (UTF-8).
bool unescape(const std::string &text, std::string &out)
{
    // Stops at the first entity it cannot read and returns false, leaving out half filled, so
    // callers use out only on success.
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i);
        if (semi == std::string::npos) return false;
        const std::string entity = text.substr(i + 1, semi - i - 1);
        static const std::map<std::string, char> named = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        if (named.count(entity)) {
            out += named.at(entity);
        } else if (entity.size() > 1 && entity[0] == '#') {
            // Only a small x marks hex: "&#xE9;" and "&#233;" both give 233, while "&#X41;" goes
            // to stoul as decimal "X41", which throws and ends in false.
            const bool hex = entity[1] == 'x';
            unsigned long code = 0;
            try {
                code = std::stoul(entity.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10);
            } catch (...) {
                return false;
            }
            // Code points end at 0x10FFFF, and 0 would put a null character into the text.
            if (code == 0 || code > 0x10FFFF) return false;
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                // Two bytes hold 11 bits, the upper 5 first: 233 gives 0xC0 | 3 = 0xC3, then 0x80
                // | 41 = 0xA9.
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                // Three bytes hold 16 bits as 4, 6 and 6: 0x20AC gives 0xE2, 0x82, 0xAC.
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            } else {
                out += char(0xF0 | (code >> 18));
                out += char(0x80 | ((code >> 12) & 0x3F));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        } else {
            return false;
        }
        // Leaves i on the ';', which the loop's own step then passes.
        i = semi;
    }
    return true;
}

// The elements' tags in order, text between them passed over; false with a
// message on a tag that does not close or an attribute without a quoted value.
class Tags
{
public:
    // Keeps a reference, not a copy: the text has to outlive this object.
    explicit Tags(const std::string &text) : m_text(text) {}

    // At the end of the text it sets done and returns true with e untouched, so done is checked
    // before e is used. error must be empty on entry, since text in it is taken for a failure.
    bool next(Element &e, bool &done, std::string &error)
    {
        for (;;) {
            const size_t open = m_text.find('<', m_at);
            if (open == std::string::npos) {
                done = true;
                return true;
            }
            // Lines are counted over each stretch as it is passed, so m_line always belongs to
            // m_at.
            m_line += size_t(std::count(m_text.begin() + long(m_at), m_text.begin() + long(open), '\n'));
            m_at = open;
            // "<!--" is tried before "<!", which would match a comment too and end it at the first
            // '>' inside. skip returns true both for a passed stretch and for one without an end;
            // error tells the two apart.
            if (skip("<?", "?>", error) || skip("<!--", "-->", error) || skip("<!", ">", error)) {
                if (!error.empty()) return false;
                continue;
            }
            if (!error.empty()) return false;
            return element(e, error);
        }
    }

private:
    // Passes over a declaration, a comment or a doctype.
    bool skip(const char *start, const char *end, std::string &error)
    {
        if (m_text.compare(m_at, std::char_traits<char>::length(start), start) != 0) return false;
        const size_t close = m_text.find(end, m_at);
        if (close == std::string::npos) {
            error = "line " + std::to_string(m_line) + ": " + start + " does not end";
            return true;
        }
        const size_t after = close + std::char_traits<char>::length(end);
        m_line += size_t(std::count(m_text.begin() + long(m_at), m_text.begin() + long(after), '\n'));
        m_at = after;
        return true;
    }

    // Expects m_at on the '<' of a tag. It moves m_at past the '>' only on success, and i does the
    // scanning until then.
    bool element(Element &e, std::string &error)
    {
        e = Element();
        // Messages give the line where the tag opens, even when the fault lies lines further down
        // in it.
        e.line = m_line;
        size_t i = m_at + 1;
        auto fail = [&](const std::string &why) {
            error = "line " + std::to_string(e.line) + ": " + why;
            return false;
        };
        auto space = [&] {
            while (i < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[i]))) {
                if (m_text[i] == '\n') ++m_line;
                ++i;
            }
        };
        // Stops at '/' and '>' too, so "<transform/>" gives "transform"; the result is empty when
        // one of these comes first.
        auto name = [&] {
            const size_t from = i;
            while (i < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[i])) && m_text[i] != '>'
                   && m_text[i] != '/' && m_text[i] != '=')
                ++i;
            return m_text.substr(from, i - from);
        };
        if (i < m_text.size() && m_text[i] == '/') {
            e.closing = true;
            ++i;
        }
        e.name = name();
        if (e.name.empty()) return fail("a tag without a name");
        for (;;) {
            space();
            if (i >= m_text.size()) return fail("the tag <" + e.name + " does not end");
            if (m_text[i] == '>') break;
            if (m_text.compare(i, 2, "/>") == 0) {
                e.selfClosing = true;
                // Puts i on the '>' of "/>", so that the step after the loop passes it for both
                // kinds of ending.
                ++i;
                break;
            }
            const std::string attribute = name();
            space();
            // The name is also empty for a lone '/' within the tag, which would otherwise hold the
            // loop at the same place.
            if (attribute.empty() || i >= m_text.size() || m_text[i] != '=')
                return fail("the attribute " + attribute + " of <" + e.name + "> has no value");
            ++i;
            space();
            // The '\0' stands for the end of the text, which then fails like any other character
            // that is not a quote.
            const char quote = i < m_text.size() ? m_text[i] : '\0';
            // The value runs to the next quote of the same kind, so '"' may stand inside single
            // quotes.
            const size_t close = quote == '"' || quote == '\'' ? m_text.find(quote, i + 1) : std::string::npos;
            if (close == std::string::npos)
                return fail("the value of " + attribute + " in <" + e.name + "> is not quoted");
            std::string value;
            // Entities are decoded after the value is cut out, so "&quot;" cannot end it early.
            if (!unescape(m_text.substr(i + 1, close - i - 1), value))
                return fail("the value of " + attribute + " in <" + e.name + "> holds an unknown '&' entity");
            // space() counts the line breaks between attributes; those inside a value are counted
            // here.
            m_line += size_t(std::count(m_text.begin() + long(i), m_text.begin() + long(close), '\n'));
            // An attribute given twice keeps its last value.
            e.attributes[attribute] = value;
            i = close + 1;
        }
        m_at = i + 1;
        return true;
    }

    const std::string &m_text;
    size_t m_at = 0;
    size_t m_line = 1;
};

// A missing attribute and an empty one both give "", and callers treat them alike.
std::string attribute(const Element &e, const std::string &name)
{
    const auto it = e.attributes.find(name);
    return it == e.attributes.end() ? "" : it->second;
}

// "vamp:LIBRARY:PLUGIN:OUTPUT" (the output may be missing: all of them).
bool readId(const std::string &id, TransformRequest &request)
{
    // "vamp:a:b" has the two colons needed and "vamp:a" has not. parseTarget gets the rest after
    // "vamp:", and its message is dropped because readTransform writes one with the line.
    std::string ignored;
    return id.rfind("vamp:", 0) == 0 && std::count(id.begin(), id.end(), ':') >= 2
           && TransformRequest::parseTarget(id.substr(5), request, ignored);
}

bool readTransform(const Element &e, TransformRequest &request, std::string &error)
{
    const std::string where = "line " + std::to_string(e.line) + ": ";
    if (!readId(attribute(e, "id"), request)) {
        error = where + "the transform's id must be vamp:LIBRARY:PLUGIN:OUTPUT, not '" + attribute(e, "id") + "'";
        return false;
    }
    // 0 is the plugin's own choice, as no size given is.
    for (const char *size : {"stepSize", "blockSize"}) {
        const std::string value = attribute(e, size);
        // The first letter tells stepSize from blockSize. Only the exact text "0" is left out;
        // other values are passed on unread as text.
        if (value != "0") (size[0] == 's' ? request.step : request.block) = value;
    }
    request.window = attribute(e, "windowType");
    request.program = attribute(e, "program");
    for (const char *time : {"startTime", "duration"}) {
        const std::string text = attribute(e, time);
        // An absent time leaves the request's own default in place.
        double &seconds = time[0] == 's' ? request.start : request.duration;
        if (!text.empty() && !TransformTime::parse(text, seconds)) {
            error = where + "the transform's " + time + " must be a time in seconds from 0, not '" + text + "'";
            return false;
        }
    }
    return true;
}

}

bool isXml(const std::string &path, const std::string &text)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t first = text.find_first_not_of(" \t\r\n");
    return ext == ".xml" || (first != std::string::npos && text[first] == '<');
}

// Appends to requests, and only on success. source names the text in messages.
bool parse(const std::string &text, const std::string &source, std::vector<TransformRequest> &requests,
           std::string &error)
{
    Tags tags(text);
    std::vector<TransformRequest> found;
    // True between a transform's opening and closing tags. It is set only after a request was
    // added, so found.back() exists wherever a parameter is accepted; parameters elsewhere are
    // passed over.
    bool within = false;
    for (;;) {
        Element e;
        bool done = false;
        if (!tags.next(e, done, error)) {
            error = source + " is not valid XML: " + error;
            return false;
        }
        if (done) break;
        if (e.name == "transform" && e.closing) {
            within = false;
        } else if (e.name == "transform") {
            TransformRequest request;
            if (!readTransform(e, request, error)) {
                error = source + ": " + error;
                return false;
            }
            found.push_back(std::move(request));
            // A self-closed transform has no content, so a parameter after it is not its own.
            within = !e.selfClosing;
        } else if (e.name == "parameter" && within && !e.closing) {
            const std::string name = attribute(e, "name"), value = attribute(e, "value");
            if (name.empty() || value.empty()) {
                error = source + ": line " + std::to_string(e.line) + ": a <parameter> needs a name and a value";
                return false;
            }
            found.back().parameters[name] = value;
        }
    }
    if (found.empty()) {
        error = source + " holds no <transform>";
        return false;
    }
    // Merges only the transforms of this text; requests already in the caller's list stay as they
    // are.
    TransformRequest::mergeOutputs(found);
    requests.insert(requests.end(), found.begin(), found.end());
    return true;
}

}

} // namespace orvanta::extract
