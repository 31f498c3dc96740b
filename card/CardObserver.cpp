/*
 * Defines the observer interface's virtual destructor, which does nothing.
 */
#include "card/CardObserver.h"

CardObserver::~CardObserver() = default;
