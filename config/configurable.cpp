/*
 * Gives the change notification an empty default, so a subclass overrides it only when it must
 * react.
 */
#include "configurable.h"

Configurable::~Configurable() = default;

void Configurable::configChanged(Configuration *)
{
}
