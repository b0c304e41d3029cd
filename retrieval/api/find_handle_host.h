// The ReaderHost that RetrieveText gives to readers: the document's bytes
// come through the request's find handle; pictures and data records go to
// the database named by the request's engine and connection.
#pragma once

#include "common/draxil/reader_host.h"

namespace qelix::draxil {

class FindHandleReaderHost : public ReaderHost {
 public:
  explicit FindHandleReaderHost(const RetrievalRequest& request) : request_(request) {}

  bool ReadDocument(uint8_t* buffer, uint32_t capacity) override;
  bool CanStorePictures() const override;
  bool StorePicture(std::span<const uint8_t> picture, bool final) override;
  bool AddDataRecord(std::span<const uint8_t> itemBlock) override;

 private:
  const RetrievalRequest& request_;
};

}  // namespace qelix::draxil
