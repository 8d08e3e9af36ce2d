#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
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
    decltype(&xmlFreeDoc) freeDoc = nullptr;
    decltype(&xmlXPathNewContext) xpathNewContext = nullptr;
    decltype(&xmlXPathRegisterNs) xpathRegisterNs = nullptr;
    decltype(&xmlXPathEvalExpression) xpathEvalExpression = nullptr;
    decltype(&xmlXPathFreeObject) xpathFreeObject = nullptr;
    decltype(&xmlXPathFreeContext) xpathFreeContext = nullptr;
};

// nullptr when libxml2 cannot be opened; `failure` then says why. Safe from
// any thread.
const XMLFunctions* xmlFunctions(std::string* failure = nullptr);

}  // namespace ns
