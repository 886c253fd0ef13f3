// Connects the messaging engine with the layers that reach it through ports: the model's job
// table (Job::toQueue), the message service's job spooler and outgoing queue.
#pragma once

namespace mervo {

void installEngineServices();

}  // namespace mervo
