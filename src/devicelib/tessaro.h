#pragma once
// Public interface of the device library: the USB device wrapper, the
// shared-memory queue, the client transceiver and the target they deliver to.
#include "devicelib/CKeloTransceiver.h"
#include "devicelib/CKorvexDev.h"
#include "devicelib/CShmQueue.h"
#include "devicelib/ITessaroTarget.h"
#include "devicelib/TessaroMessage.h"
