# The files the harnesses link, and nothing else: the fuzz build compiles
# these alone (VANTUO_FUZZ_SOURCES_ONLY), so CI's second, clang build costs a
# few dozen files instead of the whole tree. The folder libraries keep their
# names, dependencies and include paths; only their other files are left out.
#
# A harness that fails to link with "undefined symbol" names a function whose
# file is missing here: add that file (and, in turn, what it needs). To see
# what a harness really pulls in, configure with
# -DVANTUO_FUZZ_SOURCES_ONLY=OFF and link it with -Wl,--why-extract=<file>.
set(VANTUO_FUZZ_SOURCES
  # Foundation: values, property lists, archives, URLs, dates, logging, run loop.
  platform/foundation/Archive.cpp
  platform/foundation/Bundle.cpp
  platform/foundation/Calendar.cpp
  platform/foundation/Clock.cpp
  platform/foundation/Codec.cpp
  platform/foundation/DispatchQueue.cpp
  platform/foundation/Error.cpp
  platform/foundation/Format.cpp
  platform/foundation/Log.cpp
  platform/foundation/Object.cpp
  platform/foundation/Paths.cpp
  platform/foundation/PropertyList.cpp
  platform/foundation/RunLoop.cpp
  platform/foundation/URL.cpp
  platform/foundation/Value.cpp
  # fuzz_audio_stream
  platform/audio/AudioFileStream.cpp
  # fuzz_cookie
  platform/net/HTTPCookie.cpp
  platform/net/HTTPHeaders.cpp
  # fuzz_http_head
  platform/net/HTTPURLResponse.cpp
  platform/net/ResponseHeadReader.cpp
  # fuzz_cast_message
  platform/sdk/CastDevice.cpp
  platform/sdk/CastMediaWire.cpp
  platform/sdk/CastMessage.cpp
  # fuzz_html_text
  platform/web/ReadableText.cpp
  # fuzz_json_mapping
  platform/mapping/JSONAdapter.cpp
  platform/mapping/ModelObject.cpp
  platform/mapping/ValueTransformer.cpp
  src/model/VTOPodcastEpisode.cpp
  src/model/VTOStation.cpp
  src/model/VTOStream.cpp
  src/model/VTOUser.cpp
  # fuzz_playlist, fuzz_icy_metadata, fuzz_icy_demux
  src/playback/engine/QZASXParser.cpp
  src/playback/engine/QZICYDemuxer.cpp
  src/playback/engine/QZM3UParser.cpp
  src/playback/engine/QZPLSParser.cpp
  src/playback/engine/QZPlaylistText.cpp
  src/playback/engine/QZXPathQuery.cpp
  src/playback/engine/QZXSPFParser.cpp
  # fuzz_label_text: the label and the views and text layout it draws with.
  platform/ui/core/CALayer.cpp
  platform/ui/core/Geometry.cpp
  platform/ui/core/ImageBounds.cpp
  platform/ui/core/NSAttributedString.cpp
  platform/ui/core/Render.cpp
  platform/ui/core/TextLayout.cpp
  platform/ui/core/UIColor.cpp
  platform/ui/core/UIFont.cpp
  platform/ui/core/UIGestureRecognizer.cpp
  platform/ui/core/UIImage.cpp
  platform/ui/core/UILabel.cpp
  platform/ui/core/UIResponder.cpp
  platform/ui/core/UITouch.cpp
  platform/ui/core/UIView.cpp
  src/ui/kit/NSString+JsonSanitizer.cpp
  src/ui/kit/UILabel+Radio.cpp
)
