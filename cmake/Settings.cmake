# Build settings, not constants: hosts, ports, secrets and trusted roots.
# The defaults point at the local stand-in backend.

# The program's identity: the version is the project's; the build number and the organisation
# domain (the package name is the domain reversed, then "mervo2"; none gives "mervo2") are set
# by the release build.
set(MERVO_BUILD_NUMBER "2995" CACHE STRING "Build number of the program")
set(MERVO_ORGANIZATION_DOMAIN "" CACHE STRING "Organisation domain of the program's package")
set(MERVO_CONFIG_HOST "127.0.0.1" CACHE STRING "Host of the configuration server")
set(MERVO_CONFIG_PORT "443" CACHE STRING "Port of the configuration server")

# Configuration server of the other (default) configurator, used until start-up installs the
# product configurator.
set(MERVO_DEFAULT_CONFIG_HOST "127.0.0.1" CACHE STRING
    "Host of the default configurator's configuration server")

# Development values only, in the forms the servers expect: the product client secret and the
# server secret are 256 printable ASCII characters, the default configurator's client secret 156.
string(REPEAT "dev-product-client-secret-0123456789" 8 _mervo_dev_client)
string(SUBSTRING "${_mervo_dev_client}" 0 256 _mervo_dev_client)
string(REPEAT "dev-product-server-secret-9876543210" 8 _mervo_dev_server)
string(SUBSTRING "${_mervo_dev_server}" 0 256 _mervo_dev_server)
string(REPEAT "dev-default-client-secret-13579" 6 _mervo_dev_default)
string(SUBSTRING "${_mervo_dev_default}" 0 156 _mervo_dev_default)
set(MERVO_CLIENT_SECRET "${_mervo_dev_client}" CACHE STRING
    "Client secret of the product configurator (256 printable ASCII characters)")
set(MERVO_SERVER_SECRET "${_mervo_dev_server}" CACHE STRING
    "Server secret the product configurator accepts (256 printable ASCII characters)")
set(MERVO_DEFAULT_CLIENT_SECRET "${_mervo_dev_default}" CACHE STRING
    "Client secret of the default configurator (156 printable ASCII characters)")

# Six ASCII characters that every new device's coupling request signature carries and the
# coupling server checks.
set(MERVO_COUPLING_MARKER "mrvdev" CACHE STRING
    "Marker text of the coupling request signature (six ASCII characters)")
if(NOT MERVO_COUPLING_MARKER MATCHES "^[ -~][ -~][ -~][ -~][ -~][ -~]$" OR
   MERVO_COUPLING_MARKER MATCHES "[\"\\\\]")
  message(FATAL_ERROR "MERVO_COUPLING_MARKER must be six printable ASCII characters")
endif()

# The partner module's server: an HTTPS address without a path. Users may name another one in
# the extended settings.
set(MERVO_TRELLAN_BASE_URL "https://127.0.0.1:8443" CACHE STRING
    "Built-in address of the Trellan module server")
# The maker's help pages (help texts, manual, update check), its support web page (FAQ and
# customer support) and the support e-mail address the help page names. The development
# defaults are the pages the local backend serves on MERVO_HELP_PORT (its --help-port).
set(MERVO_HELP_PORT "50444" CACHE STRING "Port of the local backend's help pages")
# Build folders configured before keep the former defaults, which named no page at all.
foreach(_old "MERVO_HELP_BASE_URL=https://localhost/help"
        "MERVO_SUPPORT_URL=https://localhost/support" "MERVO_SUPPORT_EMAIL=support@localhost")
  string(REPLACE "=" ";" _old "${_old}")
  list(GET _old 0 _name)
  list(GET _old 1 _value)
  if("${${_name}}" STREQUAL "${_value}")
    unset(${_name} CACHE)
  endif()
endforeach()
set(MERVO_HELP_BASE_URL "https://127.0.0.1:${MERVO_HELP_PORT}/help" CACHE STRING
    "Base address of the help pages")
set(MERVO_SUPPORT_URL "https://127.0.0.1:${MERVO_HELP_PORT}/support" CACHE STRING
    "Address of the support web page")
# The location page's map tiles ("/tile/{z}/{x}/{y}.png") and reverse geocoding ("/reverse?..."):
# addresses without a path; the defaults are loopback fixtures.
set(MERVO_TILE_SERVER_URL "http://127.0.0.1:8089" CACHE STRING "Base address of the map tiles")
set(MERVO_GEOCODER_URL "http://127.0.0.1:8089" CACHE STRING
    "Base address of the reverse-geocoding server")
set(MERVO_INVITATION_LINK_BASE "https://localhost/invite" CACHE STRING
    "Base address of invitation links")
# Hashed into an invitation link's check value and never sent: every build that exchanges links
# must use the same 14 ASCII letters.
set(MERVO_INVITATION_CHECK_SUFFIX "MervoInviteChk" CACHE STRING
    "Fixed text of 14 ASCII letters behind the check value of invitation links")
# Must resolve without a network in development and CI: a failing lookup makes the client act
# offline.
set(MERVO_ONLINE_CHECK_HOST "localhost" CACHE STRING "Host name the connectivity check looks up")
set(MERVO_TRUSTED_ROOT_CERT "${PROJECT_SOURCE_DIR}/assets/rsrc/ca/isrgrootx1.pem" CACHE FILEPATH
    "PEM file of the root certificate the gRPC channels trust")

# Product settings that the catalogue's texts name: the maker, its company's legal name and web
# domain, and where Windows users get the web-view runtime.
set(MERVO_MAKER_NAME "Example" CACHE STRING "The maker's name in the catalogue's texts")
# No full stop at the end: the texts put their own after the name.
set(MERVO_MAKER_COMPANY "Example Corporation" CACHE STRING "The maker's company name in the texts")
set(MERVO_MAKER_DOMAIN "example.com" CACHE STRING "The maker's web domain in the texts")
set(MERVO_SUPPORT_EMAIL "support@${MERVO_MAKER_DOMAIN}" CACHE STRING "Support e-mail address")
set(MERVO_WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/" CACHE STRING
    "Download page of the WebView2 runtime named in the texts")

foreach(_secret MERVO_CLIENT_SECRET MERVO_SERVER_SECRET MERVO_DEFAULT_CLIENT_SECRET
        MERVO_MAKER_NAME MERVO_MAKER_COMPANY MERVO_MAKER_DOMAIN MERVO_WEBVIEW2_URL)
  if("${${_secret}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${_secret} must not contain quotes or backslashes")
  endif()
endforeach()

# The desktop entry's and the AppStream component's id: the organisation's domain reversed, then
# "mervo2" (the maker's domain while the release build sets none).
set(_mervo_id_domain "${MERVO_ORGANIZATION_DOMAIN}")
if(_mervo_id_domain STREQUAL "")
  set(_mervo_id_domain "${MERVO_MAKER_DOMAIN}")
endif()
string(REPLACE "." ";" _mervo_id_parts "${_mervo_id_domain}")
list(REVERSE _mervo_id_parts)
list(JOIN _mervo_id_parts "." _mervo_id_reversed)
string(TOLOWER "${_mervo_id_reversed}.mervo2" _mervo_id_default)
set(MERVO_APP_ID "${_mervo_id_default}" CACHE STRING
    "Id of the desktop entry and the AppStream component (reverse domain name)")
if(NOT MERVO_APP_ID MATCHES "^[a-z][a-z0-9_-]*(\\.[a-z0-9_-]+)+$")
  message(FATAL_ERROR "MERVO_APP_ID must be a reverse domain name, not \"${MERVO_APP_ID}\"")
endif()
set(MERVO_DISPLAY_NAME "Mervo" CACHE STRING "The program's name in menus and software centres")
