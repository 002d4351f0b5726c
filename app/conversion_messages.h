// What a failed conversion tells the user, in the resources' language (platform/resources.h):
// what went wrong, then the path concerned on a line of its own, then the reason. A reason that a
// lower layer gave (the imaging layer, the drawing kit, the C library) loses the path it repeats
// and is put in the user's language where its words are known; the C library's own texts
// (strerror) follow the locale already. Internal to app/.
#pragma once

#include <string>

namespace conversion_messages {

// The text of string `id`, then `path` and `reason` when given, each after an empty line.
std::string Say(int id, const std::string& path = {}, const std::string& reason = {});

// A lower layer's reason on a line of its own: what follows "<path>: " when the text names `path`
// so (all of it otherwise), its known phrases in the resources' language, ended by a full stop.
std::string Reason(const std::string& text, const std::string& path = {});

// Say(id, path, Reason(text, named)); when the text says that memory ran out, the message of
// memory running out instead, naming `path`.
std::string Failed(int id, const std::string& path, const std::string& text, const std::string& named = {});

// The same for a text of the tracing engine, which keeps its form (it is written on the standard
// error stream as it stands); its known texts come in the resources' language.
std::string EngineFailed(int id, const std::string& path, const std::string& text);

// "Strip 6 of 8", in the resources' language.
std::string StripOf(int strip, int count);
// "Piece 2 of 3", in the resources' language.
std::string PieceOf(int piece, int count);

}  // namespace conversion_messages
