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
  platform/foundation/TerminalText.cpp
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
  # fuzz_http_radio: the HTTP radio, its audio path and the connection it is
  # handed (never started).
  platform/audio/AudioOutput.cpp
  platform/audio/AudioQueue.cpp
  platform/audio/DecoderModule.cpp
  platform/audio/Mp3Decoder.cpp
  platform/foundation/NotificationCenter.cpp
  platform/foundation/Timer.cpp
  platform/media/MPVolumeView.cpp
  platform/net/CurlEngine.cpp
  platform/net/Reachability.cpp
  platform/net/URLConnection.cpp
  platform/net/URLRequest.cpp
  platform/foundation/SingletonResets.cpp
  platform/ui/UIApplication.cpp
  platform/ui/core/UIWindow.cpp
  platform/share/Pasteboard.cpp
  platform/ui/animation/UIViewAnimation.cpp
  platform/ui/animation/DisplayLink.cpp
  platform/ui/core/UIScrollView.cpp
  platform/ui/host/Screen.cpp
  platform/ui/host/SystemLayer.cpp
  platform/ui/host/WindowHost.cpp
  src/playback/engine/QZAudioPacket.cpp
  src/playback/engine/QZAudioQueue.cpp
  src/playback/engine/QZHTTPRadio.cpp
  src/playback/engine/QZRadio.cpp
  src/playback/engine/QZReachability.cpp
  # fuzz_list_import: the entity manager's imports and the store under them.
  src/model/AccountBackup.cpp
  src/model/EntityManager+Collaborators.cpp
  src/model/EntityManager+Favorites.cpp
  src/model/EntityManager+HomeSections.cpp
  src/model/EntityManager+PlayStatus.cpp
  src/model/EntityManager+Searches.cpp
  src/model/EntityManager+Stations.cpp
  src/model/EntityManager.cpp
  src/model/ImportValues.cpp
  src/model/Model.cpp
  src/model/NSManagedObject+StationDetails.cpp
  src/model/PlayRequest.cpp
  src/model/RadioRestAPIRequests.cpp
  src/model/StoreStack.cpp
  src/model/StoredStation.cpp
  src/model/VTOImageCache.cpp
  src/model/VTOSongInfo.cpp
  src/model/VTOStationGrouping.cpp
  platform/data/FetchedResultsController.cpp
  platform/data/ManagedObject.cpp
  platform/data/ManagedObjectContext.cpp
  platform/data/Model.cpp
  platform/data/ObjectID.cpp
  platform/data/PersistentStoreCoordinator.cpp
  platform/data/Predicate.cpp
  platform/data/Query.cpp
  platform/data/SQLiteStore.cpp
  platform/data/SqlValue.cpp
  platform/foundation/UserDefaults.cpp
  platform/sdk/Keychain.cpp
  src/system/NSDate+Formatter.cpp
  src/system/NSCalendar+Calculation.cpp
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
