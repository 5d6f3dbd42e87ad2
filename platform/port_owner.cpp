/*
 * Holds the port through an OS/2 semaphore: waiting, trying, clearing.
 */
#include "platform/port_owner.hpp"

void PortOwner::take() {
  DosSemRequest(&sem_, -1);
}

bool PortOwner::try_take() {
  return DosSemRequest(&sem_, 0) == NO_ERROR;
}

void PortOwner::give_back() {
  DosSemClear(&sem_);
}
