#pragma once

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>

namespace ns {

// libxml2 (and the ICU it brings), opened when the first property list or
// XML playlist is read rather than loaded at every start: `vantuo
// --version` and a play of a plain stream read neither. The functions that
// its readers call, bound once, with the parser set up.
struct XMLFunctions {
    decltype(&xmlInitParser) initParser = nullptr;
    decltype(&xmlNewParserCtxt) newParserCtxt = nullptr;
    decltype(&xmlCtxtReadMemory) ctxtReadMemory = nullptr;
    decltype(&xmlCtxtGetLastError) ctxtGetLastError = nullptr;
    decltype(&xmlDocGetRootElement) docGetRootElement = nullptr;
    decltype(&xmlFreeParserCtxt) freeParserCtxt = nullptr;
    decltype(&xmlStopParser) stopParser = nullptr;
    decltype(&xmlFreeDoc) freeDoc = nullptr;
    decltype(&xmlXPathNewContext) xpathNewContext = nullptr;
    decltype(&xmlXPathRegisterNs) xpathRegisterNs = nullptr;
    decltype(&xmlXPathEvalExpression) xpathEvalExpression = nullptr;
    decltype(&xmlXPathFreeObject) xpathFreeObject = nullptr;
    decltype(&xmlXPathFreeContext) xpathFreeContext = nullptr;
    decltype(&xmlSetGenericErrorFunc) setGenericErrorFunc = nullptr;
    decltype(&xmlSetStructuredErrorFunc) setStructuredErrorFunc = nullptr;
    // The encoders the parser reads a document's bytes with, for the checks
    // that read them as it does.
    decltype(&xmlFindCharEncodingHandler) findCharEncodingHandler = nullptr;
    decltype(&xmlCharEncCloseFunc) charEncCloseFunc = nullptr;
    decltype(&xmlCharEncInFunc) charEncInFunc = nullptr;
    decltype(&xmlBufferCreate) bufferCreate = nullptr;
    decltype(&xmlBufferAdd) bufferAdd = nullptr;
    decltype(&xmlBufferContent) bufferContent = nullptr;
    decltype(&xmlBufferLength) bufferLength = nullptr;
    decltype(&xmlBufferEmpty) bufferEmpty = nullptr;
    decltype(&xmlBufferFree) bufferFree = nullptr;
};

// nullptr when libxml2 cannot be opened; `failure` then says why. Safe from
// any thread.
const XMLFunctions* xmlFunctions(std::string* failure = nullptr);

// Sends what libxml2 reports on the calling thread nowhere. Asking a parse
// for no errors quiets the parser, not the layers under it: a document in
// UTF-16 with a broken sequence has the encoder print its own lines to
// stderr, between the program's. The library keeps its handlers per thread,
// so every reader calls this before it reads, on the thread it reads on,
// and tells what failed in its own words. False when libxml2 cannot be
// opened.
bool quietXMLReportsOnThisThread();

}  // namespace ns
