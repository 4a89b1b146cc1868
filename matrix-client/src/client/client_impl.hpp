// The client's own sources: the client with every record its calls take and answer with.
#pragma once

#include "mxc/api/api.hpp"
#include "mxc/api/events.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/base_client.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/store/state_store.hpp"
#include "mxc/types/sync.hpp"
