// The movie library. An Extractor's samples go through a Decoder for each track, which gives NV12
// pictures or interleaved 16-bit sound. Make both with `new`: their methods exist only as virtual
// functions, which the compiler must not be able to call directly.
#pragma once

#include <nn/os.h>
#include <stddef.h>
#include <stdint.h>

namespace movie {

// Success is zero, so a bare truth test on a Status reads as failure. The end of the stream has
// its own value, 0x2000: a loop that stops on anything but Status_Success must still tell it from
// Status_Failure.
enum Status {
    Status_Success = 0,
    Status_Failure = 0x1000,
    Status_EndOfStream = 0x2000,
};

// Numbered from 1, so Mkv is 2 and WebM 3, and a zeroed variable names no container.
enum ContainerType { ContainerType_Mp4 = 1, ContainerType_Mkv, ContainerType_WebM };
enum CacheSize { CacheSize_Default };
enum DecoderType {
    DecoderType_H264 = 1,
    DecoderType_Vp8,
    DecoderType_Vp9,
    DecoderType_Aac,
    DecoderType_Vorbis,
};
// Chosen apart from the DecoderType, so the caller has to pair them: Pcm16 for the Aac and Vorbis
// decoders, Nv12 for the H264, Vp8 and Vp9 ones.
enum DecoderOutputFormat { DecoderOutputFormat_Pcm16, DecoderOutputFormat_Nv12 = 4 };
enum DecoderMode { DecoderMode_Default };
// A bit in the `flags` words that travel with decoder buffers. Test it with &, not ==, since other
// bits may be set beside it.
enum BufferFlag { BufferFlag_EndOfStream = 4 };

// The library's constructors fill these 64 bytes, so the size must not shrink. Hand a Buffer on by
// pointer, as the calls below do: a plain copy would duplicate the bits, and the destructor would
// then run on both.
class Buffer {
public:
    Buffer();
    Buffer(void* data, size_t capacity);
    ~Buffer();

    void SetRange(int offset, int size);
    int Offset() const;
    int Size() const;

private:
    uint64_t storage_[8];
};

class MediaData {
public:
    MediaData();
    ~MediaData();

    // Each lookup names the type it expects and reports through its bool, so check that before
    // using the value.
    void Clear();
    bool FindInt32(const char* key, int* value) const;
    bool FindInt64(const char* key, int64_t* value) const;
    bool FindString(const char* key, const char** value) const;

private:
    uint64_t storage_;
};

// The program's own way to its movie files.
class StreamReader {
public:
    virtual ~StreamReader() = default;
    virtual bool Open(const char* path, void** handle) = 0;
    // The offset comes with each call, so a reader needs no file position of its own. `handle` is
    // whatever Open stored.
    virtual int64_t Read(void* handle, int64_t offset, void* buffer, size_t size) = 0;
    virtual void Close(void* handle) = 0;
    virtual bool GetSize(void* handle, int64_t* size) = 0;
};

// Times are in microseconds.
class Extractor {
public:
    Extractor(ContainerType container, CacheSize cache);
    virtual ~Extractor();

    virtual Status SetDataSource(const char* host_path);
    virtual Status SetDataSource(const void* data, size_t size);
    virtual Status GetTrackCount(int* count);
    virtual Status GetTrackConfiguration(int track, MediaData* configuration);
    virtual Status SelectTrack(int track);
    virtual Status UnselectTrack(int track);
    virtual Status SeekTo(int64_t time);
    virtual Status GetTrackIndexForAvailableData(int* track);
    virtual Status Read(Buffer* buffer);
    virtual Status Advance();
    virtual Status GetSampleTime(int64_t* time);
    virtual Status GetSampleMetaData(MediaData* data);
    virtual Status GetBufferedRange(int64_t* start, int64_t* end);
    // Declared last, apart from its two namesakes, because virtual functions take their table
    // slots in order of declaration. Moving it up beside them would shift the slot of every method
    // it passed.
    virtual Status SetDataSource(StreamReader* reader, const char* path);

private:
    uint64_t storage_;
};

// Only pointers are kept here, so the events must be initialised first and outlive the decoder's
// use of them.
struct ClientEvents {
    nn::os::EventType* input_available;
    nn::os::EventType* output_available;
    nn::os::EventType* format_changed;
    nn::os::EventType* error;
};

class Decoder {
public:
    Decoder(DecoderType type, DecoderOutputFormat format, DecoderMode mode, int);
    virtual ~Decoder();

    virtual Status Configure(MediaData* track_configuration);
    virtual Status RegisterClientEvents(ClientEvents* events);
    virtual Status GetOutputFormat(MediaData* format);
    virtual Status Start();
    virtual Status Stop();
    virtual Status Reset();
    virtual Status Flush();
    // Input goes round by index: acquire one, get its Buffer, fill that, then send the same index
    // with the offset and size of the data.
    virtual Status AcquireInputBufferIndex(int* index, int* remaining);
    virtual Status GetInputBuffer(int index, Buffer* buffer);
    virtual Status SendInputBufferForDecode(int index, int offset, int size, int64_t time,
                                            unsigned flags);
    // Output mirrors input: acquire an index, get its Buffer, use the contents, and only then
    // release the index, which gives the buffer back to the decoder.
    virtual Status AcquireOutputBufferIndex(int* index, int64_t* time, unsigned* flags,
                                            int* remaining);
    virtual Status GetOutputBuffer(int index, Buffer* buffer);
    virtual Status GetOutputBufferSize(int* size, int* count);
    virtual Status ReleaseOutputBufferIndex(int index);
    virtual Status GetLastError();
    virtual Status GetOutputBuffer(int index, Buffer* buffer, MediaData* format);
    virtual Status GetOutputBufferFormat(int index, MediaData* format);

private:
    uint64_t storage_;
};

}  // namespace movie
