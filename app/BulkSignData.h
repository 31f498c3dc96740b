#pragma once

#include <string>
#include <vector>

#include "backend/SignHashData.h"

// A bulk-sign request: the DER bytes of the signing certificate to sign with, and the documents.
struct BulkSignData {
    std::string certificate;
    std::vector<SignHashData> documents;
};
