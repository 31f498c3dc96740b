#pragma once

#include <chrono>
#include <string>

// Client of the virtual card reader service: each call is one request and one reply over the
// reader's local socket, retried up to three times. They return when the reader answered status 0
// and throw otherwise: NoAvailableSlotsException for status 7, InternalErrorException for the rest.
// Safe from any thread; exchanges of different threads never interleave.

// Publishes the certificate (DER) with its chain; `isDiw` marks a wallet-issued certificate.
void insertVirtualCard(const std::string& der, const std::string& subCaDer, const std::string& rootCaDer, bool isDiw);

// Withdraws the certificate (DER); an empty `der` asks the reader to withdraw all of ours.
void ejectVirtualCard(const std::string& der);

// How long one attempt (connect, request and reply) may take before it counts as failed (10 s by
// default). A reader that is busy or stopped fails an attempt at once: the connect never waits.
void setVirtualReaderReplyTimeout(std::chrono::milliseconds timeout);

// Closes the kept connection, so that the next call connects to the reader of the current runtime
// folder (tests give each case a folder and a reader of its own).
void closeVirtualReaderConnection();
