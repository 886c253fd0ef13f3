// Connects the messaging engine with the layers that reach it through ports: the model's job
// table (Job::toQueue), the message service's job spooler and outgoing queue, and the engine's
// calls of the group, user and account services and its reads of the settings store.
#pragma once

namespace mervo {

void installEngineServices();

}  // namespace mervo
