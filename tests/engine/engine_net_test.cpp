// Network-side records through the engine's exports: requests with header maps and
// post data, stream readers and writers, addresses, and scheme handler registration.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"

namespace {

using engine_test::FakeRecord;
using engine_test::Filled;
using engine_test::StringBalance;
using engine_test::View;

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

std::u16string Take(cef_string_userfree_t text) {
  if (!text) return u"<null>";
  std::u16string out = engine_test::Text(*text);
  cef_string_userfree_utf16_free(text);
  return out;
}

cef_string_multimap_t MultimapOf(const Pairs& pairs) {
  cef_string_multimap_t map = cef_string_multimap_alloc();
  for (const auto& [key, value] : pairs) {
    const auto k = View(key), v = View(value);
    cef_string_multimap_append(map, &k, &v);
  }
  return map;
}

Pairs PairsOf(cef_string_multimap_t map) {
  Pairs pairs;
  for (int i = 0; i < cef_string_multimap_size(map); ++i) {
    Filled<cef_string_t> key, value;
    cef_string_multimap_key(map, i, key.out());
    cef_string_multimap_value(map, i, value.out());
    pairs.emplace_back(key.text(), value.text());
  }
  return pairs;
}

template <class Record>
void Release(Record* record) {
  record->base.release(&record->base);
}

class EngineNetTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(cef_engine_live_objects(), 0) << "engine objects left alive"; }
  StringBalance balance_;
};

TEST_F(EngineNetTest, RequestKeepsAddressMethodHeadersAndBody) {
  cef_request_t* request = cef_request_create();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(Take(request->get_url(request)), u"");
  EXPECT_EQ(request->get_post_data(request), nullptr);

  const std::u16string url = u"http://example.test/a?b=1", method = u"POST";
  const auto url_view = View(url), method_view = View(method);
  request->set_url(request, &url_view);
  request->set_method(request, &method_view);
  // Two values for one key stay two entries, in order; the request keeps a copy.
  const Pairs headers = {{u"X-CEF-Version", u"1.0.0.3"}, {u"Accept", u"a"}, {u"Accept", u"b"}};
  cef_string_multimap_t in = MultimapOf(headers);
  request->set_header_map(request, in);
  cef_string_multimap_clear(in);
  cef_string_multimap_free(in);
  cef_string_multimap_t out = MultimapOf({{u"stale", u"entry"}});
  request->get_header_map(request, out);
  EXPECT_EQ(PairsOf(out), headers) << "the map is replaced by the request's headers";
  cef_string_multimap_free(out);
  EXPECT_EQ(Take(request->get_url(request)), url);
  EXPECT_EQ(Take(request->get_method(request)), method);

  request->set_flags(request,
                     static_cast<cef_weburlrequest_flags_t>(WUR_FLAG_SKIP_CACHE | WUR_FLAG_ALLOW_COOKIES));
  EXPECT_EQ(request->get_flags(request), WUR_FLAG_SKIP_CACHE | WUR_FLAG_ALLOW_COOKIES);
  const std::u16string party = u"http://first.test/";
  const auto party_view = View(party);
  request->set_first_party_for_cookies(request, &party_view);
  EXPECT_EQ(Take(request->get_first_party_for_cookies(request)), party);

  // set() replaces everything at once; a null post data removes the body.
  cef_post_data_t* body = cef_post_data_create();
  request->set_post_data(request, body);
  cef_post_data_t* again = request->get_post_data(request);
  EXPECT_EQ(again, body) << "the same post data comes back";
  Release(again);
  cef_string_multimap_t empty = cef_string_multimap_alloc();
  const std::u16string get = u"GET";
  const auto get_view = View(get);
  request->set(request, &url_view, &get_view, nullptr, empty);
  EXPECT_EQ(request->get_post_data(request), nullptr);
  cef_string_multimap_t after = cef_string_multimap_alloc();
  request->get_header_map(request, after);
  EXPECT_EQ(cef_string_multimap_size(after), 0);
  cef_string_multimap_free(after);
  cef_string_multimap_free(empty);
  Release(request);
}

TEST_F(EngineNetTest, PostDataHoldsElementsOfBytesAndFiles) {
  cef_post_data_t* data = cef_post_data_create();
  cef_post_data_element_t* bytes = cef_post_data_element_create();
  cef_post_data_element_t* file = cef_post_data_element_create();
  EXPECT_EQ(bytes->get_type(bytes), PDE_TYPE_EMPTY);
  const char payload[] = "a=1&b=\0x";
  bytes->set_to_bytes(bytes, sizeof payload - 1, payload);
  EXPECT_EQ(bytes->get_type(bytes), PDE_TYPE_BYTES);
  ASSERT_EQ(bytes->get_bytes_count(bytes), sizeof payload - 1);
  char copy[4] = {};
  EXPECT_EQ(bytes->get_bytes(bytes, sizeof copy, copy), sizeof copy) << "never more than asked for";
  EXPECT_EQ(std::string(copy, 4), "a=1&");
  EXPECT_EQ(bytes->get_file(bytes), nullptr);
  const std::u16string name = u"upload.bin";
  const auto name_view = View(name);
  file->set_to_file(file, &name_view);
  EXPECT_EQ(file->get_type(file), PDE_TYPE_FILE);
  EXPECT_EQ(Take(file->get_file(file)), name);
  EXPECT_EQ(file->get_bytes_count(file), 0u);

  bytes->base.add_ref(&bytes->base);
  EXPECT_EQ(data->add_element(data, bytes), 1);
  file->base.add_ref(&file->base);
  EXPECT_EQ(data->add_element(data, file), 1);
  bytes->base.add_ref(&bytes->base);
  EXPECT_EQ(data->add_element(data, bytes), 0) << "an element is added once";
  ASSERT_EQ(data->get_element_count(data), 2u);

  // A foreign record is refused, and its reference is given back.
  FakeRecord<cef_post_data_element_t> foreign;
  EXPECT_EQ(data->add_element(data, foreign.HandOver()), 0);
  EXPECT_EQ(foreign.refs(), 0);

  cef_post_data_element_t* elements[3] = {};
  size_t count = 1;
  data->get_elements(data, &count, elements);
  ASSERT_EQ(count, 1u) << "no more than the caller has room for";
  EXPECT_EQ(elements[0], bytes);
  Release(elements[0]);
  count = 3;
  data->get_elements(data, &count, elements);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(elements[1], file);
  Release(elements[0]);
  Release(elements[1]);

  bytes->base.add_ref(&bytes->base);
  EXPECT_EQ(data->remove_element(data, bytes), 1);
  bytes->base.add_ref(&bytes->base);
  EXPECT_EQ(data->remove_element(data, bytes), 0);
  data->remove_elements(data);
  EXPECT_EQ(data->get_element_count(data), 0u);
  for (auto* element : {bytes, file}) Release(element);
  Release(data);
}

TEST_F(EngineNetTest, DataReaderReadsItsOwnCopyAndSeeks) {
  std::string block = "0123456789";
  cef_stream_reader_t* reader = cef_stream_reader_create_for_data(block.data(), block.size());
  ASSERT_NE(reader, nullptr);
  block = "xxxxxxxxxx";  // the reader copied the block
  char buffer[8] = {};
  EXPECT_EQ(reader->read(reader, buffer, 2, 2), 2u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(reader->tell(reader), 4);
  EXPECT_EQ(reader->seek(reader, -2, SEEK_END), 0);
  EXPECT_EQ(reader->read(reader, buffer, 4, 1), 0u) << "only whole items are read";
  EXPECT_EQ(reader->seek(reader, 3, SEEK_SET), 0);
  EXPECT_EQ(reader->seek(reader, -4, SEEK_CUR), -1) << "no position before the start";
  EXPECT_EQ(reader->seek(reader, 1, 99), -1);
  EXPECT_EQ(reader->read(reader, buffer, 1, 8), 7u);
  EXPECT_EQ(std::string(buffer, 7), "3456789");
  EXPECT_EQ(reader->eof(reader), 1);
  Release(reader);
  EXPECT_EQ(cef_stream_reader_create_for_data(nullptr, 5), nullptr);
}

TEST_F(EngineNetTest, FileWriterAndReaderMeetInTheSameFile) {
  const auto path = std::filesystem::temp_directory_path() / "cef_engine_net_test.bin";
  const std::u16string name = path.u16string();
  const auto name_view = View(name);
  cef_stream_writer_t* writer = cef_stream_writer_create_for_file(&name_view);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->write(writer, "abcdef", 3, 2), 2u);
  EXPECT_EQ(writer->tell(writer), 6);
  EXPECT_EQ(writer->flush(writer), 0);
  Release(writer);

  cef_stream_reader_t* reader = cef_stream_reader_create_for_file(&name_view);
  ASSERT_NE(reader, nullptr);
  char buffer[6] = {};
  EXPECT_EQ(reader->read(reader, buffer, 1, 6), 6u);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(reader->eof(reader), 1);
  EXPECT_EQ(reader->seek(reader, 2, SEEK_SET), 0);
  EXPECT_EQ(reader->read(reader, buffer, 1, 6), 4u);
  Release(reader);
  std::filesystem::remove(path);

  const std::u16string missing = (path.parent_path() / "no such file.bin").u16string();
  const auto missing_view = View(missing);
  EXPECT_EQ(cef_stream_reader_create_for_file(&missing_view), nullptr);
  EXPECT_EQ(cef_stream_reader_create_for_file(nullptr), nullptr);
}

// A program read/write handler over a string: the engine's stream forwards each call.
struct StringHandler {
  std::string data;
  size_t position = 0;
  int flushes = 0;
  FakeRecord<cef_read_handler_t> reader{this};
  FakeRecord<cef_write_handler_t> writer{this};

  StringHandler() {
    auto* r = reader.record();
    r->read = [](cef_read_handler_t* self, void* ptr, size_t size, size_t n) CEF_CALLBACK -> size_t {
      auto* h = FakeRecord<cef_read_handler_t>::OwnerOf<StringHandler>(self);
      const size_t items = std::min(n, (h->data.size() - h->position) / size);
      std::memcpy(ptr, h->data.data() + h->position, items * size);
      h->position += items * size;
      return items;
    };
    r->tell = [](cef_read_handler_t* self) CEF_CALLBACK -> int64_t {
      return static_cast<int64_t>(FakeRecord<cef_read_handler_t>::OwnerOf<StringHandler>(self)->position);
    };
    r->seek = [](cef_read_handler_t* self, int64_t offset, int whence) CEF_CALLBACK -> int {
      auto* h = FakeRecord<cef_read_handler_t>::OwnerOf<StringHandler>(self);
      const int64_t base = whence == SEEK_END   ? static_cast<int64_t>(h->data.size())
                           : whence == SEEK_CUR ? static_cast<int64_t>(h->position)
                                                : 0;
      if (base + offset < 0 || base + offset > static_cast<int64_t>(h->data.size())) return -1;
      h->position = static_cast<size_t>(base + offset);
      return 0;
    };
    r->eof = [](cef_read_handler_t* self) CEF_CALLBACK -> int {
      auto* h = FakeRecord<cef_read_handler_t>::OwnerOf<StringHandler>(self);
      return h->position >= h->data.size() ? 1 : 0;
    };
    auto* w = writer.record();
    w->write = [](cef_write_handler_t* self, const void* ptr, size_t size, size_t n) CEF_CALLBACK -> size_t {
      FakeRecord<cef_write_handler_t>::OwnerOf<StringHandler>(self)->data.append(
          static_cast<const char*>(ptr), size * n);
      return n;
    };
    w->flush = [](cef_write_handler_t* self) CEF_CALLBACK -> int {
      return ++FakeRecord<cef_write_handler_t>::OwnerOf<StringHandler>(self)->flushes;
    };
  }
};

TEST_F(EngineNetTest, HandlerStreamsForwardToTheProgramAndReleaseIt) {
  StringHandler handler;
  cef_stream_writer_t* writer = cef_stream_writer_create_for_handler(handler.writer.HandOver());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->write(writer, "hello", 1, 5), 5u);
  EXPECT_EQ(writer->flush(writer), 1);
  EXPECT_EQ(writer->seek(writer, 0, SEEK_SET), -1) << "the handler has no seek member";
  Release(writer);
  EXPECT_EQ(handler.writer.refs(), 0);
  EXPECT_EQ(handler.data, "hello");

  cef_stream_reader_t* reader = cef_stream_reader_create_for_handler(handler.reader.HandOver());
  char buffer[5] = {};
  EXPECT_EQ(reader->read(reader, buffer, 1, 3), 3u);
  EXPECT_EQ(reader->tell(reader), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  Release(reader);
  EXPECT_EQ(handler.reader.refs(), 0);
  EXPECT_EQ(cef_stream_reader_create_for_handler(nullptr), nullptr);
}

// Every kind of reader, read past its end: eof, tell at the size, and seek and read from
// there.
TEST_F(EngineNetTest, EveryReaderKindKnowsItsPlaceAtTheEnd) {
  const std::string content = "abcdef";
  const auto path = std::filesystem::temp_directory_path() / "cef_engine_net_end_test.bin";
  std::ofstream(path, std::ios::binary) << content;
  const std::u16string name = path.u16string();
  const auto name_view = View(name);
  StringHandler handler;
  handler.data = content;
  std::string block = content;
  const std::pair<const char*, cef_stream_reader_t*> readers[] = {
      {"file", cef_stream_reader_create_for_file(&name_view)},
      {"data", cef_stream_reader_create_for_data(block.data(), block.size())},
      {"handler", cef_stream_reader_create_for_handler(handler.reader.HandOver())},
  };
  for (auto [kind, reader] : readers) {
    SCOPED_TRACE(kind);
    ASSERT_NE(reader, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(reader->read(reader, buffer, 1, sizeof buffer), content.size());
    EXPECT_EQ(reader->eof(reader), 1);
    EXPECT_EQ(reader->tell(reader), 6);
    EXPECT_EQ(reader->read(reader, buffer, 1, sizeof buffer), 0u);
    EXPECT_EQ(reader->tell(reader), 6) << "a read at the end moves nothing";
    EXPECT_EQ(reader->seek(reader, -2, SEEK_CUR), 0);
    EXPECT_EQ(reader->tell(reader), 4);
    EXPECT_EQ(reader->eof(reader), 0);
    EXPECT_EQ(reader->read(reader, buffer, 1, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(reader->seek(reader, 0, SEEK_SET), 0);
    EXPECT_EQ(reader->read(reader, buffer, 3, 5), 2u);
    EXPECT_EQ(std::string(buffer, 6), content);
    EXPECT_EQ(reader->tell(reader), 6);
    Release(reader);
  }
  std::filesystem::remove(path);
}

struct Parts {
  Filled<cef_string_t> spec, scheme, username, password, host, port, path, query;
  bool Parse(std::u16string url) {
    cef_urlparts_t parts{};
    const auto view = View(url);
    const int ok = cef_parse_url(&view, &parts);
    for (auto [field, out] : {std::pair{&parts.spec, &spec},
                              {&parts.scheme, &scheme},
                              {&parts.username, &username},
                              {&parts.password, &password},
                              {&parts.host, &host},
                              {&parts.port, &port},
                              {&parts.path, &path},
                              {&parts.query, &query}}) {
      out->record = *field;
    }
    return ok != 0;
  }
};

TEST_F(EngineNetTest, AddressesAreParsedAndWrittenBack) {
  {
    Parts parts;
    ASSERT_TRUE(parts.Parse(u"  HTTP://User:Secret@Example.TEST:8080/a/./b/../c?x=1#top "));
    EXPECT_EQ(parts.spec.text(), u"http://User:Secret@example.test:8080/a/c?x=1#top");
    EXPECT_EQ(parts.scheme.text(), u"http");
    EXPECT_EQ(parts.username.text(), u"User");
    EXPECT_EQ(parts.password.text(), u"Secret");
    EXPECT_EQ(parts.host.text(), u"example.test");
    EXPECT_EQ(parts.port.text(), u"8080");
    EXPECT_EQ(parts.path.text(), u"/a/c");
    EXPECT_EQ(parts.query.text(), u"x=1");
  }
  {
    Parts parts;
    ASSERT_TRUE(parts.Parse(u"http://example.test:80"));
    EXPECT_EQ(parts.spec.text(), u"http://example.test/") << "default port dropped, root path added";
    EXPECT_EQ(parts.port.text(), u"");
  }
  for (const auto& [url, path] : {std::pair{u"file:///tmp/page.html", u"/tmp/page.html"},
                                  {u"file:///C:/dir/page.html", u"/C:/dir/page.html"}}) {
    Parts parts;
    ASSERT_TRUE(parts.Parse(url));
    EXPECT_EQ(parts.host.text(), u"") << "three slashes: a file address without a host";
    EXPECT_EQ(parts.path.text(), path);
    EXPECT_EQ(parts.spec.text(), url);
  }
  {
    Parts parts;
    ASSERT_TRUE(parts.Parse(u"about:blank"));
    EXPECT_EQ(parts.path.text(), u"blank");
    EXPECT_EQ(parts.host.text(), u"");
  }
  for (const auto* bad :
       {u"", u"no scheme here", u"1http://x/", u"http://", u"http://host:99999/", u"http://a b/"}) {
    Parts parts;
    EXPECT_FALSE(parts.Parse(bad)) << "case of length " << std::char_traits<char16_t>::length(bad);
  }

  cef_urlparts_t parts{};
  const std::u16string scheme = u"http", host = u"example.test", path = u"dir/page", query = u"q=2";
  parts.scheme = View(scheme);
  parts.host = View(host);
  parts.path = View(path);
  parts.query = View(query);
  Filled<cef_string_t> url;
  ASSERT_EQ(cef_create_url(&parts, url.out()), 1);
  EXPECT_EQ(url.text(), u"http://example.test/dir/page?q=2");
  cef_urlparts_t no_scheme{};
  no_scheme.host = View(host);
  EXPECT_EQ(cef_create_url(&no_scheme, url.out()), 0);
}

TEST_F(EngineNetTest, SchemeHandlerFactoriesAreKeptUntilCleared) {
  FakeRecord<cef_scheme_handler_factory_t> factory, replaced, refused;
  const std::u16string scheme = u"client", host = u"test", bad = u"not a scheme";
  const auto scheme_view = View(scheme), host_view = View(host), bad_view = View(bad);
  EXPECT_EQ(cef_register_scheme_handler_factory(&bad_view, &host_view, refused.HandOver()), 0);
  EXPECT_EQ(refused.refs(), 0) << "a refused factory is released";
  ASSERT_EQ(cef_register_scheme_handler_factory(&scheme_view, &host_view, replaced.HandOver()), 1);
  ASSERT_EQ(cef_register_scheme_handler_factory(&scheme_view, &host_view, factory.HandOver()), 1);
  EXPECT_EQ(replaced.refs(), 0) << "registering again for the same scheme and host replaces";
  EXPECT_EQ(factory.refs(), 1);
  EXPECT_EQ(cef_register_scheme_handler_factory(&scheme_view, &host_view, nullptr), 1);
  EXPECT_EQ(factory.refs(), 0) << "a null factory removes the registration";
  ASSERT_EQ(cef_register_scheme_handler_factory(&scheme_view, nullptr, factory.HandOver()), 1);
  EXPECT_EQ(cef_clear_scheme_handler_factories(), 1);
  EXPECT_EQ(factory.refs(), 0);
  EXPECT_FALSE(factory.went_negative() || replaced.went_negative());
}

}  // namespace
