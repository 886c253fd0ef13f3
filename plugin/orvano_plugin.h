// The client's own native plug-in: answers "getPlatformVersion" on its channel.
#pragma once

namespace mervo {
class MethodChannelRegistry;
}

extern "C" void OrvanoPluginRegisterWithRegistrar(mervo::MethodChannelRegistry* registry);
