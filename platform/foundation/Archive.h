#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/Paths.h"
#include "foundation/Value.h"

namespace ns {

// The archive format that replaces keyed archives: a compact binary encoding
// of a Value with a magic header, a version and a checksum. Objects inside a
// Value are archived through the ArchiveRegistry: each class that may be
// archived registers how it encodes into a dictionary and decodes back, and
// decoding accepts only registered class names (allow-list). Decoding checks
// every length against the input; anything undecodable (truncated, corrupt,
// an unknown class, a nesting deeper than 64) yields absent, never a crash.
namespace Archive {
// Empty when the value cannot be archived (an object of an unregistered
// class, nesting deeper than 64); decode() of that is absent.
std::string encode(const Value& root);
std::optional<Value> decode(std::string_view bytes);
// Atomic write (temporary file and rename); with `previous` given, the file
// it replaces stays there under that name (writeFileAtomically). Only what
// readFile takes back is written: an archive that would not decode (an
// object its class's decoder refuses) or is too large leaves the file as it
// was, and the write fails. readFile gives absent for a missing or
// undecodable file; archives are files of the home (readHomeFile: nothing
// but a plain file is read). `outcome` says what the read met: Read with
// nothing given back is a file that did not decode.
bool writeFile(const std::filesystem::path& path, const Value& root, unsigned mode = 0600,
               const std::filesystem::path& previous = {});
std::optional<Value> readFile(const std::filesystem::path& path, FileRead* outcome = nullptr);
}  // namespace Archive

class ArchiveRegistry {
public:
    using Encoder = std::function<Dictionary(const Object&)>;
    using Decoder = std::function<ObjectPtr(const Dictionary&)>;  // nullptr: undecodable
    static ArchiveRegistry& shared();
    void registerClass(const std::string& className, Encoder enc, Decoder dec);
    const Encoder* encoder(const std::string& className) const;
    const Decoder* decoder(const std::string& className) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<Encoder, Decoder>> classes_;
};

// Property lists: XML form read and written with libxml2; the binary form is
// not needed by the application. Absent for malformed input. The parser
// loads nothing from outside (no network, no DTD, no entity expansion) and
// refuses documents above 32 MB.
namespace PropertyList {
std::optional<Value> parseXML(std::string_view xml, std::string* error = nullptr);
// Empty when the value holds something a property list cannot carry (null
// outside a dictionary, an object); null entries of a dictionary are left
// out, since an absent key reads the same.
// Text XML refuses (control characters, U+FFFE, U+FFFF, malformed UTF-8)
// is written as U+FFFD.
std::string toXML(const Value& v);
// toXML, given only when parseXML takes it back (a document within the
// size the reader takes); absent, with the reason, otherwise.
std::optional<std::string> toXMLReadingBack(const Value& v, std::string* error = nullptr);
bool isValid(const Value& v);
// `repaired` tells that the file held U+FFFE or U+FFFF (which older
// versions wrote) and was read with them replaced.
std::optional<Value> readFile(const std::filesystem::path& path, bool* repaired = nullptr);
// The same for a file of the home (readHomeFile); `outcome` as for
// Archive::readFile.
std::optional<Value> readHomeFile(const std::filesystem::path& path, bool* repaired = nullptr,
                                  FileRead* outcome = nullptr);
// Writes only what reads back (toXMLReadingBack); a refused value leaves
// the file as it was. `previous` as for writeFileAtomically.
bool writeFile(const std::filesystem::path& path, const Value& v);
bool writeFile(const std::filesystem::path& path, const Value& v, unsigned mode,
               const std::filesystem::path& previous = {});
}  // namespace PropertyList

}  // namespace ns
