// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TURTLE_WRITER_H
#define ORVANTA_TURTLE_WRITER_H

#include <cstdio>
#include <string>

struct SerdEnvImpl;
struct SerdWriterImpl;

namespace orvanta::extract {

// Statements written as Turtle by Serd, with prefixes, subjects grouped and
// anonymous nodes as [ ... ]. Terms are written as Turtle names them:
// "<http://...>" or "af:value" for a URI, "_:name" for a blank node; literals
// are given apart, with a datatype ("xsd:int") or none.
class TurtleWriter
{
public:
    TurtleWriter(FILE *out, const std::string &base);
    ~TurtleWriter();
    TurtleWriter(const TurtleWriter &) = delete;
    TurtleWriter &operator=(const TurtleWriter &) = delete;

    void prefix(const std::string &name, const std::string &uri);
    void link(const std::string &subject, const std::string &predicate, const std::string &object);
    void literal(const std::string &subject, const std::string &predicate, const std::string &text,
                 const std::string &datatype = "");
    // subject predicate [ ... ]: the statements up to end() are the node's.
    void open(const std::string &subject, const std::string &predicate);
    void inner(const std::string &predicate, const std::string &object);
    void innerLiteral(const std::string &predicate, const std::string &text, const std::string &datatype = "");
    void close();
    // False when a write failed.
    bool finish();

private:
    void write(unsigned flags, const std::string &subject, const std::string &predicate, const std::string &object,
               bool literal, const std::string &datatype);

    FILE *m_out;
    SerdEnvImpl *m_env = nullptr;
    SerdWriterImpl *m_writer = nullptr;
    std::string m_anon;
    int m_anonCount = 0;
};

} // namespace orvanta::extract

#endif
