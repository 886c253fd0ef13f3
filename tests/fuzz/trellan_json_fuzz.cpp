// The partner module's server answers: a body parsed as the client does, then one object read by
// the mapper of its kind; the first byte picks the kind. What reads writes the stored form, which
// reads and writes to the same JSON again.
#include "fuzz_target.h"

#include "api/trellan/api_client.h"
#include "model/trellan/trellan_errors.h"
#include "model/trellan/trellan_mappers.h"
#include "model/trellan/trellan_records.h"

#include <cstdio>

namespace {

using mervo::Json;
using namespace mervo::trellan;

template <typename T>
void storedFormRoundTrip(const T& read) {
  const Json written = read.toJson();
  const Json rewritten = T::fromJson(written).toJson();
  if (written == rewritten) return;
  std::fprintf(stderr, "written:   %s\nrewritten: %s\n", written.dump().c_str(),
               rewritten.dump().c_str());
  MERVO_FUZZ_CHECK(written == rewritten);
}

void read(std::uint8_t kind, const Json& json) {
  switch (kind % 6) {
    case 0:
      storedFormRoundTrip(TrellanMappers::trellanFromApiJson(json));
      break;
    case 1:
      storedFormRoundTrip(TrellanMappers::ideaFromApiJson(json));
      break;
    case 2:
      storedFormRoundTrip(TrellanMappers::taskFromApiJson(json));
      break;
    case 3:
      storedFormRoundTrip(TrellanMappers::ideaImageFromApiJson(json));
      break;
    case 4:
      storedFormRoundTrip(TaskType::fromJson(json));
      break;
    default:
      (void)TrellanUser::fromUserProfile(json);
      break;
  }
}

}  // namespace

MERVO_FUZZ_TARGET(trellan_json) {
  if (size == 0) return;
  mervo::trellan::ApiResponse response;
  response.statusCode = 200;
  response.bodyBytes = mervo::fuzz::bytesOf(data + 1, size - 1);
  try {
    const Json json = response.decodeJson();
    // The loads hand only objects to the mappers.
    if (json.is_object()) read(data[0], json);
  } catch (const TrellanFormatError&) {
  } catch (const TrellanTypeError&) {
  } catch (const TrellanArgumentError&) {
  } catch (const mervo::JsonReadError&) {
  }
}
