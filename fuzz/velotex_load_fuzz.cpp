// Clip files as the video texture library loads them, from arbitrary bytes:
// the file source, the connection to a renderer and a whole playback on a
// manual clock, its passes on this thread. Nothing may crash, hang or read
// past the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/video/PL_DShow.h"

namespace {

const std::string& clipPath() {
  static const std::string path = [] {
    char name[] = "/tmp/vesk_velotex_fuzz_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp") + "/clip.bin";
  }();
  return path;
}

// Accepts the format the library's renderer accepts and checks every sample
// against it.
class CheckingRenderer final : public CBaseVideoRenderer {
 public:
  CheckingRenderer() : CBaseVideoRenderer(IID_IUnknown, "fuzz") {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
    return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
  }
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
    VIDEOINFOHEADER format;
    std::memcpy(&format, type->pbFormat, sizeof(format));
    bytes_ = static_cast<LONG>(((format.bmiHeader.biWidth * 3 + 3) & ~3) * format.bmiHeader.biHeight);
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (sample->GetActualDataLength() != bytes_) std::abort();
    volatile BYTE sum = 0;
    for (LONG i = 0; i < bytes_; i += 64) sum = sum + data[i];
    return S_OK;
  }

 private:
  LONG bytes_ = 0;
};

template <class T>
T* query(IUnknown* object, REFIID iid) {
  void* result = nullptr;
  object->QueryInterface(iid, &result);
  return static_cast<T*>(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FILE* file = std::fopen(clipPath().c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  IGraphBuilder* graph = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))))
    return 0;
  auto* renderer = new CheckingRenderer();
  graph->AddFilter(renderer, u"TEXTURERENDERER");
  ManualReferenceClock clock;
  // Every pass on this thread: waiting on a streaming thread held each input.
  auto* streaming = query<IGraphStreaming>(graph, IID_IGraphStreaming);
  streaming->SetSynchronous(TRUE);
  IMediaFilter* filter = query<IMediaFilter>(graph, IID_IMediaFilter);
  filter->SetSyncSource(&clock);
  filter->Release();
  std::u16string name(clipPath().begin(), clipPath().end());
  IBaseFilter* source = nullptr;
  if (SUCCEEDED(graph->AddSourceFilter(name.c_str(), u"SOURCE", &source))) {
    IPin* pin = nullptr;
    if (SUCCEEDED(source->FindPin(u"Output", &pin))) {
      if (SUCCEEDED(graph->Render(pin))) {
        auto* control = query<IMediaControl>(graph, IID_IMediaControl);
        auto* position = query<IMediaPosition>(graph, IID_IMediaPosition);
        control->Pause();
        streaming->WaitUntilSettled(2000);
        control->Run();
        // Through the whole clip in a few large steps, then once back.
        for (int step = 0; step < 4; ++step) {
          clock.Advance(REFERENCE_TIME(3) * 10'000'000);
          streaming->WaitUntilSettled(2000);
        }
        position->put_CurrentPosition(0.1);
        streaming->WaitUntilSettled(2000);
        control->Stop();
        position->Release();
        control->Release();
      }
      pin->Release();
    }
    source->Release();
  }
  streaming->Release();
  graph->Release();  // frees the renderer
  return 0;
}
