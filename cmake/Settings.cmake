# Build settings, not constants: hosts, ports, secrets and trusted roots.
# The defaults point at the local stand-in backend.
set(MERVO_CONFIG_HOST "127.0.0.1" CACHE STRING "Host of the configuration server")
set(MERVO_CONFIG_PORT "443" CACHE STRING "Port of the configuration server")
