// The pipeline: two filters joined through a middle buffer so that they act
// as one. The head reads the pipeline's input into the middle buffer, the
// tail turns the middle buffer into the pipeline's output.
#include "kx_filters.h"

namespace {

struct Pipeline : Kx_Filter {
    Kx_Filter* head;
    Kx_Buffer* middle;
    Kx_Filter* tail;
    int tailWantsInput;  // the tail's last answer was Kx_IoNeedIn
};

// Room for a tail that cannot progress on a full middle buffer: first the
// bytes it has already read are dropped, then the buffer doubles, up to the
// limit.
Kx_Error* MakeRoom(Kx_Buffer* middle)
{
    if (middle->rp > middle->base) {
        Kx_CompactBuffer(middle);
        return nullptr;
    }
    if (middle->ep - middle->base > Kx_MaxPipelineBuffer / 2)
        return Kx_NewError("ioerror: pipeline buffer limit exceeded");
    return Kx_GrowBuffer(middle);
}

}  // namespace

Kx_Error* Kx_NewPipeline(Kx_Filter** filter, Kx_Filter* head, Kx_Filter* tail)
{
    *filter = nullptr;
    Pipeline* pipe = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&pipe, Kx_ProcessPipeline, Kx_DropPipeline))
        return error;
    if (Kx_Error* error = Kx_NewBuffer(&pipe->middle, Kx_PipelineBufferSize)) {
        pipe->drop = nullptr;
        Kx_DropFilter(pipe);
        return error;
    }
    pipe->tailWantsInput = 1;
    pipe->head = Kx_KeepFilter(head);
    pipe->tail = Kx_KeepFilter(tail);
    *filter = pipe;
    return nullptr;
}

Kx_Error* Kx_ProcessPipeline(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* pipe = static_cast<Pipeline*>(filter);
    Kx_Buffer* middle = pipe->middle;
    bool runHead = !middle->eof && !(pipe->tailWantsInput && pipe->head->produced);
    for (;;) {
        while (runHead) {
            Kx_Error* status = Kx_RunFilter(pipe->head, in, middle);
            if (status == Kx_IoNeedIn)
                return Kx_IoNeedIn;
            if (status == Kx_IoDone)
                break;
            if (status != Kx_IoNeedOut)
                return status;
            if (!pipe->tailWantsInput || pipe->head->produced)
                break;
            // The middle buffer is full and the tail still wants more.
            if (Kx_Error* error = MakeRoom(middle))
                return error;
        }

        Kx_Error* status = Kx_RunFilter(pipe->tail, middle, out);
        if (status == Kx_IoNeedIn) {
            if (middle->eof)
                return Kx_IoDone;
            pipe->tailWantsInput = 1;
            runHead = true;
            continue;
        }
        if (status == Kx_IoNeedOut)
            pipe->tailWantsInput = 0;
        return status;
    }
}

void Kx_DropPipeline(Kx_Filter* filter)
{
    auto* pipe = static_cast<Pipeline*>(filter);
    Kx_DropFilter(pipe->head);
    Kx_DropFilter(pipe->tail);
    Kx_DropBuffer(pipe->middle);
}
