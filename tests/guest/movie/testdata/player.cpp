// Plays rom:/clip to its end, and then again from 0.9 s. Each track of each pass becomes two files
// of the save data: its samples, and their times.
#include <movie/movie.h>
#include <nn/account.h>
#include <nn/fs.h>
#include <stdio.h>

using namespace movie;
namespace fs = nn::fs;

namespace {

// Serves the extractor's reads from the guest's file system. The handle slot holds the FileHandle
// itself, not a pointer to one, so nothing is allocated and each method rebuilds the handle from
// the value.
class RomReader : public StreamReader {
    bool Open(const char* path, void** handle) override {
        return fs::OpenFile(reinterpret_cast<fs::FileHandle*>(handle), path, fs::OpenMode_Read)
            .IsSuccess();
    }
    int64_t Read(void* handle, int64_t offset, void* buffer, size_t size) override {
        // Gives at most 5000 bytes a call: a request for 8192 returns no more than 5000, and the
        // extractor must ask again for the rest.
        fs::ReadFile(&size, {handle}, offset, buffer, size < 5000 ? size : 5000);
        return size;
    }
    void Close(void* handle) override { fs::CloseFile({handle}); }
    bool GetSize(void* handle, int64_t* size) override {
        return fs::GetFileSize(size, {handle}).IsSuccess();
    }
};

// Creating a file that exists fails and leaves it as it is, so the first call for a name starts an
// empty file and later ones write at its end.
void append(const char* kind, int pass, int track, const void* data, size_t size) {
    char path[32];
    snprintf(path, sizeof path, "save:/%s-%d-%d", kind, pass, track);
    fs::CreateFile(path, 0);
    fs::FileHandle file;
    int64_t end;
    fs::OpenFile(&file, path, fs::OpenMode_Write | fs::OpenMode_AllowAppend);
    fs::GetFileSize(&end, file);
    fs::WriteFile(file, end, data, size, {});
    fs::CloseFile(file);
}

int number(const MediaData& data, const char* key) {
    int value = -1;
    data.FindInt32(key, &value);
    return value;
}

// Holds one track's decoder and the memory for its output. events_ points at the object's own
// output_ready_, so a Track must stay where it was built.
class Track {
public:
    Track(Extractor& extractor, int index) : index_(index) {
        MediaData configuration, format;
        const char* mime = "";
        extractor.GetTrackConfiguration(index, &configuration);
        extractor.SelectTrack(index);
        configuration.FindString("mime", &mime);
        // The type follows the index alone, even for a clip of H.264 and AAC; the track's own mime
        // is in the configuration passed below.
        decoder_ = new Decoder(index == 0 ? DecoderType_Vp9 : DecoderType_Vorbis,
                               DecoderOutputFormat_Nv12, DecoderMode_Default, 0);
        // Auto-clear makes one wait use up one signal. The event must be ready before the decoder
        // is given its address.
        nn::os::InitializeEvent(&output_ready_, false, nn::os::EventClearMode_AutoClear);
        decoder_->RegisterClientEvents(&events_);
        decoder_->Configure(&configuration);
        decoder_->GetOutputFormat(&format);
        decoder_->GetOutputBufferSize(&capacity_, nullptr);
        memory_ = new char[capacity_];
        if (index == 0)
            printf("%s %dx%d at %d, chroma stride %d\n", mime, number(format, "width"),
                   number(format, "height"), number(configuration, "frame-rate"),
                   number(format, "nv12-uv-stride"));
        else
            printf("%s %d x %d\n", mime, number(format, "channel-count"),
                   number(format, "sample-rate"));
    }
    ~Track() { delete decoder_; }

    void restart() {
        decoder_->Flush();
        decoder_->Start();
    }

    // Works in lockstep: one sample goes in, and its output is awaited before the next is sent.
    // Without a signal from the decoder the wait would not end.
    void play_sample(Extractor& extractor, int pass) {
        int index, remaining;
        int64_t time;
        unsigned flags;
        Buffer input, output(memory_, capacity_);
        decoder_->AcquireInputBufferIndex(&index, &remaining);
        decoder_->GetInputBuffer(index, &input);
        // The sample and its time must be read before Advance moves on to the next one.
        extractor.Read(&input);
        extractor.GetSampleTime(&time);
        extractor.Advance();
        decoder_->SendInputBufferForDecode(index, input.Offset(), input.Size(), time, 0);

        nn::os::WaitEvent(&output_ready_);
        // Replaces the input's time with the output's, so the saved time belongs to the samples
        // saved beside it.
        decoder_->AcquireOutputBufferIndex(&index, &time, &flags, &remaining);
        decoder_->GetOutputBuffer(index, &output);
        decoder_->ReleaseOutputBufferIndex(index);
        append("samples", pass, index_, memory_, output.Size());
        append("times", pass, index_, &time, sizeof time);
    }

private:
    int index_;
    Decoder* decoder_;
    nn::os::EventType output_ready_;
    ClientEvents events_{.output_available = &output_ready_};
    int capacity_;
    char* memory_;
};

// Restarting both decoders before each pass drops what the last one left in them. The extractor
// names the track to read next, so it sets how the two interleave. The seek's time is in
// microseconds.
void play(Extractor& extractor) {
    Track tracks[] = {{extractor, 0}, {extractor, 1}};
    for (int pass = 0; pass < 2; ++pass) {
        for (Track& track : tracks)
            track.restart();
        for (int track; extractor.GetTrackIndexForAvailableData(&track) == Status_Success;)
            tracks[track].play_sample(extractor, pass);
        extractor.SeekTo(900'000);
    }
}

}  // namespace

extern "C" void nnMain() {
    const nn::account::Uid user{};
    fs::MountRom("rom");
    fs::EnsureSaveData(user);
    fs::MountSaveData("save", user);

    RomReader reader;
    auto* const extractor = new Extractor(ContainerType_WebM, CacheSize_Default);
    if (const Status status = extractor->SetDataSource(&reader, "rom:/clip"))
        printf("cannot play: %d\n", status);
    else
        play(*extractor);
    // The decoders went when play returned; the reader, a local, outlives the extractor that reads
    // through it.
    delete extractor;
    // What was written to the save data is kept only once committed, after append has closed its
    // files.
    fs::CommitSaveData("save");
}
