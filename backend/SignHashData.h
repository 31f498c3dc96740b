#pragma once

#include <string>

// One document to sign: the raw digest bytes and a text naming the document for the service.
struct SignHashData {
    std::string hash;
    std::string label;
};
