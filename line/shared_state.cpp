/*
 * Holds the shared port handle, NONE until set, and its owner.
 */
#include "line/shared_state.hpp"

PortHandle com_handle = PortHandle::NONE;
PortOwner port_owner;
