// Babies (subjects), their photos, and the recorded videos with their bytes.
#include "backend.h"
#include "crypto_util.h"
#include "wire.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace sandbox {
namespace {

// Manages babies and their photos, and lists, deletes and streams recorded videos. Handlers for
// signed-in callers check that the baby or group belongs to the caller before they read or change
// the shared state, and those that change it finish with commit(). The helpers above them parse
// multipart uploads, guess image types, validate numeric queries and cut byte ranges. Videos refer
// to their baby by subjectUuid, so a video's access check goes through its baby. Pointers to
// videos collected for sorting point into the state and hold only while that list is unchanged.
const std::string kApi = "quilo2-controller/v1/";

struct UploadedFile {
  std::string bytes;
  // Empty when the part declares no type; the upload handler then guesses it from the bytes.
  std::string contentType;
};

// Finds the part named "file" in a multipart/form-data body.
std::optional<UploadedFile> fileFromMultipart(const Call& call) {
  if (call.contentType() != "multipart/form-data") {
    throw ApiError(415, ApiErrorCode::badRequestError, "Content type must be multipart/form-data");
  }
  // libsoup reads the boundary from a Content-Type header, so the raw header with its parameters
  // is copied into a fresh header set.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_MULTIPART);
  soup_message_headers_replace(headers, "Content-Type", call.header("content-type").value_or("").c_str());
  GBytes* body = g_bytes_new(call.body.data(), call.body.size());
  SoupMultipart* multipart = soup_multipart_new_from_message(headers, body);
  // The temporaries are released before the null test so that the throw for a malformed body does
  // not leak them.
  g_bytes_unref(body);
  soup_message_headers_unref(headers);
  if (!multipart) throw ApiError(400, ApiErrorCode::badRequestError, "Malformed multipart body");

  std::optional<UploadedFile> found;
  // Stops at the first part named "file"; later parts with that name are ignored.
  for (int i = 0; i < soup_multipart_get_length(multipart) && !found; ++i) {
    SoupMessageHeaders* partHeaders = nullptr;
    GBytes* partBody = nullptr;
    // The part's headers and body still belong to the multipart object, so they are not freed
    // here, and the bytes must be copied out before soup_multipart_free.
    if (!soup_multipart_get_part(multipart, i, &partHeaders, &partBody)) continue;
    char* disposition = nullptr;
    GHashTable* params = nullptr;
    if (soup_message_headers_get_content_disposition(partHeaders, &disposition, &params)) {
      auto name = static_cast<const char*>(g_hash_table_lookup(params, "name"));
      if (name && std::string(name) == "file") {
        gsize size = 0;
        auto data = static_cast<const char*>(g_bytes_get_data(partBody, &size));
        const char* type = soup_message_headers_get_content_type(partHeaders, nullptr);
        // GLib may return a null pointer for an empty body, and a std::string must not be built
        // from null even with size 0.
        found = UploadedFile{std::string(data ? data : "", size), type ? type : ""};
      }
      // Both values belong to the caller, but only when the call above succeeded, so they are
      // freed inside this branch.
      g_free(disposition);
      g_hash_table_destroy(params);
    }
  }
  soup_multipart_free(multipart);
  return found;
}

// Recognises an image by its leading bytes; anything else, including input too short to tell,
// becomes application/octet-stream.
std::string sniffImageType(const std::string& bytes) {
  auto startsWith = [&](std::string_view magic) {
    return bytes.size() >= magic.size() && bytes.compare(0, magic.size(), magic) == 0;
  };
  if (startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith("\xff\xd8\xff")) return "image/jpeg";
  if (startsWith("GIF8")) return "image/gif";
  // RIFF also wraps audio and video, so the form name at bytes 8 to 11 decides. The length test
  // must come first, because compare throws when its start lies past the end, as it would for a
  // 5-byte "RIFFx".
  if (startsWith("RIFF") && bytes.size() >= 12 && bytes.compare(8, 4, "WEBP") == 0) {
    return "image/webp";
  }
  return "application/octet-stream";
}

// A missing parameter gives the fallback, which is not itself checked against min and max.
int64_t queryNumber(const Call& call, const std::string& name, int64_t fallback, int64_t min, int64_t max) {
  auto text = call.queryValue(name);
  if (!text) return fallback;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // Comparing the end pointer rejects trailing text: "20x" parses as 20 but stops one character
  // early. Empty text and numbers too big for 64 bits are caught by the error code.
  if (error != std::errc() || end != text->data() + text->size() || value < min || value > max) {
    throw ApiError(400, ApiErrorCode::badRequest, "Query \"" + name + "\" is out of range");
  }
  return value;
}

// Newest upload first.
bool newerFirst(const Video* a, const Video* b) {
  // Equal times fall back to the id, which keeps the order the same on every request and gives
  // std::sort the strict ordering it requires.
  if (a->uploadCompletedAt != b->uploadCompletedAt) {
    return a->uploadCompletedAt > b->uploadCompletedAt;
  }
  return a->objectUuid < b->objectUuid;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a file that cannot be opened yields nullopt; an empty file yields an empty string.
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Serves bytes, honouring one "Range: bytes=a-b" request so that players can seek.
Reply byteReply(const Call& call, std::string bytes, const std::string& contentType) {
  Reply reply;
  reply.contentType = contentType;
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  auto range = call.header("range");
  const std::string unit = "bytes=";
  // No range, another unit or a list of ranges all get the whole content, with the reply's default
  // status instead of 206.
  if (!range || range->compare(0, unit.size(), unit) != 0 || range->find(',') != std::string::npos) {
    reply.body = std::move(bytes);
    return reply;
  }
  std::string rangeText = range->substr(unit.size());
  auto dash = rangeText.find('-');
  const int64_t total = static_cast<int64_t>(bytes.size());
  int64_t first = 0;
  // The last position is inclusive. For empty content it is -1, so the test further down refuses
  // every range.
  int64_t last = total - 1;
  bool valid = dash != std::string::npos;
  // The whole text must be a number. A minus sign does parse, so callers have to deal with
  // negative values themselves.
  auto number = [&](const std::string& text, int64_t& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
  };
  if (valid) {
    std::string from = rangeText.substr(0, dash);
    std::string to = rangeText.substr(dash + 1);
    // "bytes=-500" asks for the final 500 bytes: of 2000 bytes that is 1500 to 1999. A suffix
    // longer than the content starts at 0.
    if (from.empty()) {
      int64_t suffix = 0;
      valid = number(to, suffix) && suffix > 0;
      first = std::max<int64_t>(0, total - suffix);
    } else {
      // "bytes=500-" leaves last at the end of the content. An end past it is cut back, so
      // 1990-5000 of 2000 bytes becomes 1990-1999.
      valid = number(from, first) && (to.empty() || number(to, last));
      last = std::min(last, total - 1);
    }
  }
  // Also catches reversed ranges such as 5-2 and negative ends. The 416 reply carries the total
  // size so that the client can ask again.
  if (!valid || first > last || first >= total) {
    Reply unsatisfiable = Reply::error(416, ApiErrorCode::badRequest, "Range not satisfiable", call.path);
    unsatisfiable.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
    return unsatisfiable;
  }
  reply.status = 206;
  reply.headers.emplace_back(
      "Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total));
  // Both ends are included, hence the added 1: 0-99 is 100 bytes.
  reply.body = bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
  return reply;
}

}  // namespace

void Backend::installSubjectRoutes(Router& router) {
  router.add("GET", kApi + "groups/{groupId}/subjects", Access::bearer, [this](Call& call) {
    const std::string& groupUuid = call.param("groupId");
    requireCallerGroup(call, groupUuid);
    OrderedJson list = OrderedJson::array();
    for (const Subject& subject : store_.state().subjects) {
      if (subject.groupUuid == groupUuid) list.push_back(apiSubjectJson(subject));
    }
    return Reply::json(list);
  });

  router.add("POST", kApi + "groups/{groupId}/subjects", Access::bearer, [this](Call& call) {
    const std::string& groupUuid = call.param("groupId");
    Json body = call.jsonBody();
    Subject subject;
    subject.name = requireString(body, "name");
    subject.avatarType = requireString(body, "avatarType");
    requireCallerGroup(call, groupUuid);
    subject.uuid = newUuid();
    subject.groupUuid = groupUuid;
    subject.createdAt = nowMs();
    store_.state().subjects.push_back(subject);
    commit();
    return Reply::json(apiSubjectJson(subject));
  });

  router.add("PUT", kApi + "subjects/{subjectId}", Access::bearer, [this](Call& call) {
    Json body = call.jsonBody();
    std::string name = requireString(body, "name");
    std::string avatarType = requireString(body, "avatarType");
    // The body is read first, so a missing member fails before the lookup, and both fields change
    // together or not at all.
    Subject& subject = requireCallerSubject(call, call.param("subjectId"));
    subject.name = name;
    subject.avatarType = avatarType;
    commit();
    return Reply::json(apiSubjectJson(subject));
  });

  router.add("DELETE", kApi + "subjects/{subjectId}", Access::bearer, [this](Call& call) {
    // The lookup is also the permission check; it has to succeed before anything is deleted.
    Subject& subject = requireCallerSubject(call, call.param("subjectId"));
    deleteSubject(subject.uuid);
    commit();
    return Reply::noContent();
  });

  // Photo upload: one multipart part "file"; a new upload replaces the old photo.
  router.add("POST", kApi + "images/{subjectId}", Access::bearer, [this](Call& call) {
    Subject& subject = requireCallerSubject(call, call.param("subjectId"));
    // A rough test before parsing, with 64 KiB of room for boundaries and part headers. With an
    // image limit of 1000000, bodies up to 1065536 bytes get through, and the exact limit is
    // applied to the extracted file below.
    if (call.body.size() > config_.maxImageBytes + 64 * 1024) {
      throw ApiError(413, ApiErrorCode::fileExceededsLimit, "Upload is too large");
    }
    auto file = fileFromMultipart(call);
    if (!file) throw ApiError(400, ApiErrorCode::badRequest, "Missing multipart part \"file\"");
    if (file->bytes.empty()) throw ApiError(400, ApiErrorCode::badRequest, "File is empty");
    if (file->bytes.size() > config_.maxImageBytes) {
      throw ApiError(413, ApiErrorCode::fileExceededsLimit, "Image exceeds the size limit");
    }
    std::string type = file->contentType;
    // Only a missing or generic type is replaced by a guess; a specific type from the client is
    // kept as sent.
    if (type.empty() || type == "application/octet-stream") type = sniffImageType(file->bytes);
    // The name depends only on the baby's id, so a second upload writes to the same name as the
    // first.
    subject.imageFile = store_.writeFile("images/" + subject.uuid, file->bytes);
    subject.imageContentType = type;
    commit();
    return Reply::noContent();
  });

  router.add("GET", kApi + "images/{subjectId}", Access::bearer, [this](Call& call) {
    Subject& subject = requireCallerSubject(call, call.param("subjectId"));
    // An empty imageFile means no photo was uploaded; that case and a file that cannot be read
    // both give 404.
    auto bytes = subject.imageFile.empty() ? std::nullopt : store_.readFile(subject.imageFile);
    if (!bytes) throw ApiError(404, ApiErrorCode::subjectImageNotFound, "Subject has no image");
    Reply reply;
    reply.contentType = subject.imageContentType.empty() ? sniffImageType(*bytes) : subject.imageContentType;
    reply.body = std::move(*bytes);
    // The address stays the same after a new upload, so clients must revalidate before showing a
    // cached photo.
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
  });

  // Babies of the caller's group that have videos, with their video ids newest first.
  router.add("GET", kApi + "subject/video/count", Access::bearer, [this](Call& call) {
    const std::string groupUuid = caller(call).groupUuid;
    OrderedJson list = OrderedJson::array();
    for (const Subject& subject : store_.state().subjects) {
      if (subject.groupUuid != groupUuid) continue;
      std::vector<const Video*> videos;
      for (const Video& v : store_.state().videos) {
        if (v.subjectUuid == subject.uuid) videos.push_back(&v);
      }
      // Babies without videos are left out instead of being listed with a count of 0.
      if (videos.empty()) continue;
      std::sort(videos.begin(), videos.end(), newerFirst);
      OrderedJson ids = OrderedJson::array();
      for (const Video* v : videos) ids.push_back(v->objectUuid);
      OrderedJson entry;
      entry["subjectResponseDto"] = apiSubjectJson(subject);
      entry["videoUuids"] = ids;
      entry["videoCount"] = videos.size();
      list.push_back(entry);
    }
    return Reply::json(list);
  });

  // One page of a baby's videos: ?subject.uuid=&page=&size=&sort=field,direction
  router.add("GET", kApi + "subject/video/all", Access::bearer, [this](Call& call) {
    auto subjectUuid = call.queryValue("subject.uuid");
    if (!subjectUuid) throw ApiError(400, ApiErrorCode::badRequest, "Missing query subject.uuid");
    // Pages count from 0. These bounds keep (page + 1) * size near 2 billion at most, well within
    // 64 bits, and a size of at least 1 prevents a division by zero below.
    int64_t page = queryNumber(call, "page", 0, 0, 1000000);
    int64_t size = queryNumber(call, "size", 20, 1, 2000);
    std::string sort = call.queryValue("sort").value_or("uploadCompletedAt,desc");
    std::string field = sort.substr(0, sort.find(','));
    // A field without a direction sorts ascending, while leaving out the whole parameter gives the
    // newest uploads first.
    std::string direction = sort.find(',') == std::string::npos ? "asc" : sort.substr(sort.find(',') + 1);
    direction = lowerAscii(direction);
    if ((field != "uploadCompletedAt" && field != "createdAt") || (direction != "asc" && direction != "desc")) {
      throw ApiError(400, ApiErrorCode::badRequest, "Unsupported sort " + sort);
    }
    requireCallerSubject(call, *subjectUuid);

    std::vector<const Video*> videos;
    for (const Video& v : store_.state().videos) {
      if (v.subjectUuid == *subjectUuid) videos.push_back(&v);
    }
    auto key = [&](const Video* v) { return field == "createdAt" ? v->createdAt : v->uploadCompletedAt; };
    std::stable_sort(videos.begin(), videos.end(), [&](const Video* a, const Video* b) {
      if (key(a) != key(b)) return direction == "desc" ? key(a) > key(b) : key(a) < key(b);
      // Ties go by ascending id in both directions. Without a fixed order, videos with equal times
      // could repeat or go missing between pages.
      return a->objectUuid < b->objectUuid;
    });

    const int64_t total = static_cast<int64_t>(videos.size());
    // Rounds up: 41 videos at 20 per page give (41 + 19) / 20 = 3 pages.
    const int64_t totalPages = (total + size - 1) / size;
    OrderedJson items = OrderedJson::array();
    // With those 41 videos, page 2 runs from 40 to min(41, 60) and holds one item. A page past the
    // end runs zero times and returns an empty list.
    for (int64_t i = page * size; i < std::min(total, (page + 1) * size); ++i) {
      items.push_back(contentJson(*videos[static_cast<std::size_t>(i)], call.origin));
    }
    OrderedJson body;
    body["first"] = page == 0;
    // Also true for pages past the end and when there are no videos, since 0 + 1 >= 0.
    body["last"] = page + 1 >= totalPages;
    body["number"] = page;
    body["numberOfElements"] = items.size();
    body["s3ContentResponseDtoList"] = items;
    body["size"] = size;
    body["totalElements"] = total;
    body["totalPages"] = totalPages;
    return Reply::json(body);
  });

  router.add("GET", kApi + "subject/{subjectId}/video/{videoId}", Access::bearer, [this](Call& call) {
    Subject& subject = requireCallerSubject(call, call.param("subjectId"));
    for (const Video& v : store_.state().videos) {
      // Both ids must match, so a video of another baby is reported as unknown even if its id
      // exists.
      if (v.objectUuid == call.param("videoId") && v.subjectUuid == subject.uuid) {
        return Reply::json(contentJson(v, call.origin));
      }
    }
    throw ApiError(404, ApiErrorCode::fileDoesNotExist, "Unknown video");
  });

  // Deletes all listed videos or none of them.
  router.add("DELETE", kApi + "subject/video", Access::bearer, [this](Call& call) {
    Json body = call.jsonBody();
    std::vector<std::string> ids = requireStringList(body, "objectUuids");
    State& state = store_.state();
    // This pass only checks: an unknown id or a baby the caller may not use throws while the list
    // is still untouched.
    for (const std::string& id : ids) {
      auto it =
          std::find_if(state.videos.begin(), state.videos.end(), [&](const Video& v) { return v.objectUuid == id; });
      if (it == state.videos.end()) {
        throw ApiError(404, ApiErrorCode::fileDoesNotExist, "Unknown video " + id);
      }
      requireCallerSubject(call, it->subjectUuid);
    }
    // Removal tests membership in ids, so an id listed twice does no harm.
    std::erase_if(state.videos,
                  [&](const Video& v) { return std::find(ids.begin(), ids.end(), v.objectUuid) != ids.end(); });
    commit();
    return Reply::noContent();
  });

  // Video bytes behind each "url"; like a pre-signed storage address, it needs no header.
  router.add("GET", "media/{objectUuid}", Access::none, [this](Call& call) {
    for (const Video& v : store_.state().videos) {
      if (v.objectUuid != call.param("objectUuid")) continue;
      auto bytes = v.file.empty() ? std::nullopt : readWholeFile(v.file);
      // Leaving the loop leads to the same 404 as an unknown id, so a known video without readable
      // bytes looks the same to the client.
      if (!bytes) break;
      return byteReply(call, std::move(*bytes), v.contentType.empty() ? "video/mp4" : v.contentType);
    }
    throw ApiError(404, ApiErrorCode::fileDoesNotExist, "No bytes for this video");
  });
}

}  // namespace sandbox
