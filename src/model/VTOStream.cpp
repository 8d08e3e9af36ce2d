/*
 * Maps the stream records listed under a station onto VTOStream. Each property reads the JSON key
 * of the same name, except uid, which reads "id". The property table binds those six names to the
 * members.
 */
#include "model/VTOStream.h"

namespace vantuo {

namespace {
// Registers VTOStream for archiving during static initialization.
[[maybe_unused]] const bool streamRegistered = (mapping::registerArchivable<VTOStream>(), true);
}  // namespace

const mapping::KeyPathTable& VTOStream::JSONKeyPathsByPropertyKey() {
    static const mapping::KeyPathTable table{
        {"uid", "id"},
        {"streamUrl", "streamUrl"},
        {"bitRate", "bitRate"},
        {"streamContentFormat", "streamContentFormat"},
        {"contentType", "contentType"},
        {"sampleRate", "sampleRate"},
    };
    return table;
}

// Built once on first use; it lists the same six names as the key-path table above.
const mapping::PropertyTable& VTOStream::properties() {
    static const mapping::PropertyTable table = mapping::PropertyTable::Builder<VTOStream>()
                                                    .add("uid", &VTOStream::uid_)
                                                    .add("streamUrl", &VTOStream::streamUrl_)
                                                    .add("bitRate", &VTOStream::bitRate_)
                                                    .add("streamContentFormat", &VTOStream::streamContentFormat_)
                                                    .add("contentType", &VTOStream::contentType_)
                                                    .add("sampleRate", &VTOStream::sampleRate_)
                                                    .build();
    return table;
}

}  // namespace vantuo
