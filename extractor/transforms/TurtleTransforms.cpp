// SPDX-License-Identifier: GPL-2.0-or-later
#include "TurtleTransforms.h"

#include <serd/serd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "NumberText.h"
#include "TransformTime.h"

namespace orvanta::extract {

namespace TurtleTransforms {

namespace {

// Reads Vamp transforms from Turtle into requests, and writes requests back as Turtle. Reading
// takes two steps: serd's callbacks first collect the statements in one Graph, then each subject
// typed vamp:Transform is followed to its plugin, outputs and parameter bindings. The Graph has to
// be complete before that, as Turtle lets a node be described after the transform that names it.
// The URIs that write builds (LIBRARY#PLUGIN and PLUGIN_output_NAME) have the form the reading
// side takes apart when a node has no vamp:identifier.
const std::string vamp = "http://purl.org/ontology/vamp/";
// Turtle's keyword "a" stands for this predicate.
const std::string rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// The object of a statement: a literal's text, or the expanded name of a node that can be looked
// up as a subject in turn.
struct Object {
    std::string text;
    bool literal = false;
};

// The statements of a file, with every name expanded to a full URI.
struct Graph {
    // Created and freed by read; name needs it, so it has to live as long as serd delivers
    // statements.
    SerdEnv *env = nullptr;
    // Kept beside properties because that map sorts by name, and requests are to follow the file's
    // order.
    std::vector<std::string> subjects; // in order of appearance
    // Subject, then predicate, then objects. The multimap lets a transform have several outputs or
    // bindings, and equal predicates keep the order in which they were added.
    std::map<std::string, std::multimap<std::string, Object>> properties;
    // Text here means the file failed, whatever status serd returns; read checks both.
    std::string error;

    // A prefixed name whose prefix was never declared is an error: taken as
    // it stands it would only match nothing, and the file would seem empty.
    std::string name(const SerdNode *node)
    {
        // Blank nodes have no URI to expand. The "_:" keeps them apart from URIs and is the same
        // for subject and object, so lookups through them match.
        if (node->type == SERD_BLANK)
            return "_:" + std::string(reinterpret_cast<const char *>(node->buf), node->n_bytes);
        // Resolves a relative URI against the base and a prefixed name with the prefixes declared
        // so far.
        SerdNode expanded = serd_env_expand_node(env, node);
        if (node->type == SERD_CURIE && !expanded.buf && error.empty()) {
            const std::string curie(reinterpret_cast<const char *>(node->buf), node->n_bytes);
            error = "the prefix of " + curie + " is not declared (an @prefix line is missing)";
        }
        std::string out = expanded.buf ? std::string(reinterpret_cast<const char *>(expanded.buf), expanded.n_bytes)
                                       : std::string(reinterpret_cast<const char *>(node->buf), node->n_bytes);
        // The expanded node owns its buffer, so it is freed only after out has copied the bytes.
        serd_node_free(&expanded);
        return out;
    }

    // Null when the subject or the predicate is absent. The pointer leads into the graph. For
    // predicates that may repeat, callers walk from lower_bound to upper_bound instead.
    const Object *first(const std::string &subject, const std::string &predicate) const
    {
        const auto s = properties.find(subject);
        if (s == properties.end()) return nullptr;
        const auto p = s->second.find(predicate);
        return p == s->second.end() ? nullptr : &p->second;
    }
};

SerdStatus onBase(void *handle, const SerdNode *uri)
{
    return serd_env_set_base_uri(static_cast<Graph *>(handle)->env, uri);
}

// Names are expanded as statements arrive, so a prefix declared again later changes only the
// statements after it.
SerdStatus onPrefix(void *handle, const SerdNode *name, const SerdNode *uri)
{
    return serd_env_set_prefix(static_cast<Graph *>(handle)->env, name, uri);
}

// The literal's datatype and language are not kept: "PT1.5S"^^xsd:duration is stored as PT1.5S.
SerdStatus onStatement(void *handle, SerdStatementFlags, const SerdNode *, const SerdNode *subject,
                       const SerdNode *predicate, const SerdNode *object, const SerdNode *, const SerdNode *)
{
    Graph &g = *static_cast<Graph *>(handle);
    const std::string s = g.name(subject);
    // Has to come before the insertion below, which creates the subject's entry; each subject is
    // listed once.
    if (!g.properties.count(s)) g.subjects.push_back(s);
    Object o;
    o.literal = object->type == SERD_LITERAL;
    o.text = o.literal ? std::string(reinterpret_cast<const char *>(object->buf), object->n_bytes) : g.name(object);
    g.properties[s].emplace(g.name(predicate), o);
    // Reports an undeclared prefix to serd as a failed statement.
    return g.error.empty() ? SERD_SUCCESS : SERD_ERR_BAD_CURIE;
}

SerdStatus onError(void *handle, const SerdError *e)
{
    char text[512];
    va_list args;
    // Formatting uses up a va_list, so it works on a copy and leaves serd's own intact.
    va_copy(args, *e->args);
    // Cuts messages longer than 511 characters.
    std::vsnprintf(text, sizeof text, e->fmt, args);
    va_end(args);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    static_cast<Graph *>(handle)->error = "line " + std::to_string(e->line) + ": " + message;
    return SERD_SUCCESS;
}

// What follows the last '#', '/' or the marker in a URI: "...#ovpowercurve_output_rawpower" with
// marker "_output_" gives "rawpower".
std::string after(const std::string &uri, const std::string &marker)
{
    // Gives "" when the marker does not occur, and the part after the last one when it occurs
    // several times.
    const size_t at = uri.rfind(marker);
    return at == std::string::npos ? "" : uri.substr(at + marker.size());
}

// A node's identifier: its vamp:identifier, or the end of its URI.
std::string identifier(const Graph &g, const std::string &node, const std::string &marker)
{
    if (const Object *id = g.first(node, vamp + "identifier")) return id->text;
    return after(node, marker);
}

// The identifier of the library that lists a plugin node among its
// vamp:available_plugin, or "" when none does.
std::string libraryListing(const Graph &g, const std::string &pluginNode)
{
    const std::string available = vamp + "available_plugin";
    for (const auto &[subject, props] : g.properties) {
        for (auto it = props.lower_bound(available); it != props.upper_bound(available); ++it) {
            // A literal that happens to spell the node's name is no reference to it.
            if (it->second.literal || it->second.text != pluginNode) continue;
            // A library without an identifier does not end the search; another one may list the
            // plugin too.
            if (const Object *id = g.first(subject, vamp + "identifier")) return id->text;
        }
    }
    return "";
}

// The plugin a transform names: a node with a vamp:identifier (as hosts
// write a plugin they have no description of), its library from the
// library node that lists it or else the catalogue's; or a URI ending in
// LIBRARY#PLUGIN, the address of the plugin's description.
bool readPlugin(const Graph &g, const std::string &node, TransformRequest &request, std::string &error)
{
    // An empty identifier falls through to the URI, as if there were none.
    if (const Object *id = g.first(node, vamp + "identifier")) {
        request.plugin = id->text;
        request.library = libraryListing(g, node);
        if (!request.plugin.empty()) return true;
    }
    const size_t hash = node.rfind('#');
    // ".../plugins/mylib#myplugin" gives the plugin "myplugin" and the library "mylib". Without a
    // '#', the plugin is what follows the last '/', and the library stays as it was.
    request.plugin = hash == std::string::npos ? after(node, "/") : node.substr(hash + 1);
    if (hash != std::string::npos) {
        const std::string before = node.substr(0, hash);
        request.library = after(before, "/");
        // With no '/' before the '#', the whole part before it is the library.
        if (request.library.empty()) request.library = before;
    }
    if (request.plugin.empty()) {
        error = "the plugin " + node + " names no plugin after its '#'";
        return false;
    }
    return true;
}

// The window, the part of the recording and the program, where given.
bool readExtras(const Graph &g, const std::string &subject, TransformRequest &request, std::string &error)
{
    if (const Object *w = g.first(subject, vamp + "window_type")) request.window = w->text;
    if (const Object *p = g.first(subject, vamp + "program")) request.program = p->text;
    for (const char *time : {"start", "duration"}) {
        const Object *t = g.first(subject, vamp + time);
        if (!t) continue;
        // The first letter chooses the field: 's' for start, otherwise duration. An absent time is
        // skipped above and leaves the field alone.
        if (!TransformTime::parse(t->text, time[0] == 's' ? request.start : request.duration)) {
            error = "the vamp:" + std::string(time) + " of " + request.plugin
                    + " must be seconds or a duration (such as PT1.5S) from 0, not '" + t->text + "'";
            return false;
        }
    }
    return true;
}

// Fills one request from a subject that has statements in the graph; at() relies on that.
bool readTransform(const Graph &g, const std::string &subject, TransformRequest &request, std::string &error)
{
    const Object *plugin = g.first(subject, vamp + "plugin");
    // A literal cannot be followed to a plugin's description, so it counts as missing.
    if (!plugin || plugin->literal) {
        error = "a vamp:Transform without a vamp:plugin";
        return false;
    }
    // readPlugin goes first: the messages of readExtras and the markers for outputs and parameters
    // below are built from request.plugin.
    if (!readPlugin(g, plugin->text, request, error) || !readExtras(g, subject, request, error)) return false;
    const auto &props = g.properties.at(subject);
    for (auto it = props.lower_bound(vamp + "output"); it != props.upper_bound(vamp + "output"); ++it) {
        // A literal is the output's identifier itself. A node gives its vamp:identifier or the end
        // of its URI: for the plugin "myplugin", "#myplugin_output_level" gives "level". A
        // transform without outputs leaves the list empty.
        request.outputs.push_back(it->second.literal ? it->second.text
                                                     : identifier(g, it->second.text, request.plugin + "_output_"));
    }
    for (const char *size : {"step_size", "block_size"}) {
        // 0 is the plugin's own choice, as hosts write it.
        const Object *v = g.first(subject, vamp + size);
        // Compared as text, so only "0" itself is left out.
        if (v && v->text != "0") (size[0] == 's' ? request.step : request.block) = v->text;
    }
    const std::string binding = vamp + "parameter_binding";
    for (auto it = props.lower_bound(binding); it != props.upper_bound(binding); ++it) {
        // A binding is a node of its own, often a blank one, holding the parameter and the value
        // as two statements.
        const Object *parameter = g.first(it->second.text, vamp + "parameter");
        const Object *value = g.first(it->second.text, vamp + "value");
        if (!parameter || !value) {
            error = "a vamp:parameter_binding of " + request.plugin + " needs a vamp:parameter and a vamp:value";
            return false;
        }
        const std::string id =
            parameter->literal ? parameter->text : identifier(g, parameter->text, request.plugin + "_param_");
        // When two bindings name the same parameter, the later one wins.
        request.parameters[id] = value->text;
    }
    return true;
}

}

std::string fileUri(const std::string &path)
{
    std::error_code ec;
    // A file URI needs an absolute path. The overload with ec reports failure there instead of
    // throwing.
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    // The last argument has serd percent-escape characters a URI may not hold, such as a space as
    // %20.
    SerdNode node = serd_node_new_file_uri(reinterpret_cast<const uint8_t *>(absolute.c_str()), nullptr, nullptr, true);
    std::string out(reinterpret_cast<const char *>(node.buf), node.n_bytes);
    serd_node_free(&node);
    return out;
}

bool isTurtle(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".ttl" || ext == ".n3";
}

// Reads the file in one pass through serd, then builds the requests. Failures after the file is
// opened set ok rather than return, so that the single exit frees the environment.
bool read(const std::string &path, std::vector<TransformRequest> &requests, std::string &error)
{
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = "cannot read the transforms file " + path;
        return false;
    }
    Graph g;
    // Relative names such as <#x> resolve against the file's own address. baseNode only points
    // into this string, which therefore has to stay alive while the node is used.
    const std::string base = fileUri(path);
    SerdNode baseNode = serd_node_from_string(SERD_URI, reinterpret_cast<const uint8_t *>(base.c_str()));
    g.env = serd_env_new(&baseNode);
    // The Graph is the handle that the callbacks receive. It lives on the stack, so serd gets no
    // function to free it.
    SerdReader *reader = serd_reader_new(SERD_TURTLE, &g, nullptr, onBase, onPrefix, onStatement, nullptr);
    serd_reader_set_error_sink(reader, onError, &g);
    const SerdStatus status = serd_reader_read_file_handle(reader, in, reinterpret_cast<const uint8_t *>(path.c_str()));
    serd_reader_free(reader);
    std::fclose(in);
    bool ok = true;
    if (status != SERD_SUCCESS || !g.error.empty()) {
        // The collected message is preferred because it says more than the text for the status
        // code.
        error = path + " is not valid Turtle: "
                + (g.error.empty() ? std::string(reinterpret_cast<const char *>(serd_strerror(status))) : g.error);
        ok = false;
    }
    std::vector<TransformRequest> found;
    for (const std::string &subject : g.subjects) {
        const auto &props = g.properties.at(subject);
        bool isTransform = false;
        // A subject may have several types; one of them being vamp:Transform is enough.
        for (auto it = props.lower_bound(rdfType); it != props.upper_bound(rdfType); ++it) {
            isTransform = isTransform || it->second.text == vamp + "Transform";
        }
        // After a failed parse no subject is turned into a request, since the graph may be cut
        // short.
        if (!ok || !isTransform) continue;
        TransformRequest request;
        if (!readTransform(g, subject, request, error)) {
            error = path + ": " + error;
            ok = false;
            break;
        }
        found.push_back(std::move(request));
    }
    // Safe to free once the graph is complete, as every name in it is already expanded into its
    // own string.
    serd_env_free(g.env);
    TransformRequest::mergeOutputs(found);
    requests.insert(requests.end(), found.begin(), found.end());
    // Reported only when nothing failed before, so that it does not replace the real message.
    if (ok && found.empty()) {
        error = path + " holds no vamp:Transform";
        ok = false;
    }
    return ok;
}

namespace {

// Quotes the text and puts a backslash before each quote and backslash, which would otherwise end
// the literal or start an escape: a"b becomes "a\"b".
std::string literal(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}

std::string write(const std::vector<TransformRequest> &requests)
{
    // The plugins and their outputs by the addresses of their descriptions,
    // each named by its identifier too: a host without the description
    // installed knows them by these. One transform per output, as hosts
    // run a transform's one output.
    std::string out =
        "@prefix vamp: <http://purl.org/ontology/vamp/> .\n"
        "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
        "@prefix : <#> .\n";
    // Plugins already described, by full URI: several requests for one plugin share a single
    // description.
    std::vector<std::string> described;
    // Runs on across all requests, so no two transforms get the same name: requests with 2 and 1
    // outputs give transform0, transform1 and transform2.
    size_t n = 0;
    for (const TransformRequest &r : requests) {
        // The URI needs a library part, so a request without a library is written under this name
        // and has it when read back.
        const std::string library = r.library.empty() ? "orvanta-plugins" : r.library;
        const std::string base = "http://vamp-plugins.org/rdf/plugins/" + library + "#";
        const std::string plugin = "<" + base + r.plugin + ">";
        if (std::find(described.begin(), described.end(), plugin) == described.end()) {
            described.push_back(plugin);
            out += "\n" + plugin + " a vamp:Plugin ;\n    vamp:identifier " + literal(r.plugin) + " .\n<" + base
                   + "library> a vamp:PluginLibrary ;\n    vamp:identifier " + literal(library)
                   + " ;\n    vamp:available_plugin " + plugin + " .\n";
            for (const std::string &o : r.outputs)
                out += "<" + base + r.plugin + "_output_" + o + "> vamp:identifier " + literal(o) + " .\n";
        }
        // No outputs means every output. One empty name makes the loop run once, and the transform
        // is then written without vamp:output.
        const std::vector<std::string> outputs = r.outputs.empty() ? std::vector<std::string>{""} : r.outputs;
        for (const std::string &o : outputs) {
            out += "\n:transform" + std::to_string(n++) + " a vamp:Transform ;\n    vamp:plugin " + plugin;
            if (!r.step.empty()) out += " ;\n    vamp:step_size " + literal(r.step);
            if (!r.block.empty()) out += " ;\n    vamp:block_size " + literal(r.block);
            if (!o.empty()) out += " ;\n    vamp:output <" + base + r.plugin + "_output_" + o + ">";
            if (!r.window.empty()) out += " ;\n    vamp:window_type " + literal(r.window);
            // A start or duration of 0 is left out. 1.5 becomes "PT1.5S", which
            // TransformTime::parse reads back as 1.5.
            if (r.start > 0) out += " ;\n    vamp:start \"PT" + NumberText::shortest(r.start) + "S\"^^xsd:duration";
            if (r.duration > 0)
                out += " ;\n    vamp:duration \"PT" + NumberText::shortest(r.duration) + "S\"^^xsd:duration";
            if (!r.program.empty()) out += " ;\n    vamp:program " + literal(r.program);
            for (const auto &p : r.parameters) {
                // The inner brackets make a blank node that carries the identifier, so identifier
                // finds the parameter's name without needing a URI for it.
                out += " ;\n    vamp:parameter_binding [\n        vamp:parameter [ vamp:identifier " + literal(p.first)
                       + " ] ;\n        vamp:value " + literal(p.second) + "\n    ]";
            }
            out += " .\n";
        }
    }
    return out;
}

}

} // namespace orvanta::extract
