// SPDX-License-Identifier: GPL-2.0-or-later
#include "TurtleWriter.h"

#include <serd/serd.h>

namespace orvanta::extract {

namespace {

// Turns terms and literals given as strings into Serd nodes and lets Serd write them as Turtle to
// the caller's file. Serd's nodes point at the bytes they are made from, so each string must
// outlive its node. Prefixes go first, then statements; open() starts an anonymous node that
// inner() and innerLiteral() fill until close(), and finish() ends the document and reports
// failures.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.c_str()); }

size_t sink(const void *buffer, size_t length, void *stream)
{
    // A count short of length tells Serd that the write failed; the file's error flag stays set
    // for finish().
    return std::fwrite(buffer, 1, length, static_cast<FILE *>(stream));
}

// A term as Turtle names it: <uri>, prefix:name or _:blank.
SerdNode node(const std::string &term, std::string &held)
{
    // The text is kept in held, which the node points into. "<x>" gives the URI x and "_:a0" the
    // blank node a0; anything else is taken whole as a prefixed name.
    if (term.size() >= 2 && term.front() == '<' && term.back() == '>') {
        held = term.substr(1, term.size() - 2);
        return serd_node_from_string(SERD_URI, bytes(held));
    }
    if (term.rfind("_:", 0) == 0) {
        held = term.substr(2);
        return serd_node_from_string(SERD_BLANK, bytes(held));
    }
    held = term;
    return serd_node_from_string(SERD_CURIE, bytes(held));
}

}

TurtleWriter::TurtleWriter(FILE *out, const std::string &base) : m_out(out)
{
    const SerdNode baseNode = serd_node_from_string(SERD_URI, bytes(base));
    m_env = serd_env_new(&baseNode);
    m_writer =
        serd_writer_new(SERD_TURTLE, SerdStyle(SERD_STYLE_ABBREVIATED | SERD_STYLE_CURIED), m_env, nullptr, sink, out);
}

TurtleWriter::~TurtleWriter()
{
    // The writer uses the environment, so it is freed first. The file stays open for its owner.
    serd_writer_free(m_writer);
    serd_env_free(m_env);
}

void TurtleWriter::prefix(const std::string &name, const std::string &uri)
{
    // The environment needs the prefix to expand names, the writer to put its directive in the
    // output.
    serd_env_set_prefix_from_strings(m_env, bytes(name), bytes(uri));
    const SerdNode n = serd_node_from_string(SERD_LITERAL, bytes(name));
    const SerdNode u = serd_node_from_string(SERD_URI, bytes(uri));
    serd_writer_set_prefix(m_writer, &n, &u);
}

void TurtleWriter::write(unsigned flags, const std::string &subject, const std::string &predicate,
                         const std::string &object, bool isLiteral, const std::string &datatype)
{
    // One buffer for each term, all alive until the statement is written.
    std::string s, p, o, d;
    const SerdNode subjectNode = node(subject, s), predicateNode = node(predicate, p);
    const SerdNode objectNode = isLiteral ? serd_node_from_string(SERD_LITERAL, bytes(object)) : node(object, o);
    const SerdNode datatypeNode = datatype.empty() ? SERD_NODE_NULL : node(datatype, d);
    serd_writer_write_statement(m_writer, SerdStatementFlags(flags), nullptr, &subjectNode, &predicateNode, &objectNode,
                                datatype.empty() ? nullptr : &datatypeNode, nullptr);
}

void TurtleWriter::link(const std::string &subject, const std::string &predicate, const std::string &object)
{
    write(0, subject, predicate, object, false, "");
}

void TurtleWriter::literal(const std::string &subject, const std::string &predicate, const std::string &text,
                           const std::string &datatype)
{
    write(0, subject, predicate, text, true, datatype);
}

void TurtleWriter::open(const std::string &subject, const std::string &predicate)
{
    // The counter keeps the names apart: _:a0, then _:a1. Only the latest is remembered, so these
    // nodes can't be nested.
    m_anon = "_:a" + std::to_string(m_anonCount++);
    write(SERD_ANON_O_BEGIN, subject, predicate, m_anon, false, "");
}

void TurtleWriter::inner(const std::string &predicate, const std::string &object)
{
    write(SERD_ANON_CONT, m_anon, predicate, object, false, "");
}

void TurtleWriter::innerLiteral(const std::string &predicate, const std::string &text, const std::string &datatype)
{
    write(SERD_ANON_CONT, m_anon, predicate, text, true, datatype);
}

void TurtleWriter::close()
{
    std::string held;
    const SerdNode n = node(m_anon, held);
    serd_writer_end_anon(m_writer, &n);
}

bool TurtleWriter::finish()
{
    // Ends the last statement before flushing; ferror then also catches writes that failed
    // earlier.
    serd_writer_finish(m_writer);
    return std::fflush(m_out) == 0 && !std::ferror(m_out);
}

} // namespace orvanta::extract
