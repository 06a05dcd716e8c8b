// The exported MM functions that change tracks: the user's choices and
// edits, applying results, and removing and restoring duplicates.
#include "mm/mmhandle.h"

#include "manager/musicmanage.h"

extern "C" {

CADENZO_API int MMSetMusicState(void* handle, void* music, int state)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->SetMusicState(TrackOf(music), state) : MM_ERR_FAIL;
}

CADENZO_API int MMSetMusicStates(void* handle, int count, void* const* tracks, const int* states)
{
    CMusicManage* manager = ManagerOf(handle);
    if (!manager || count < 0 || (count > 0 && (!tracks || !states)))
        return MM_ERR_FAIL;
    QVector<CMusicObj*> music(count);
    for (int i = 0; i < count; ++i)
        music[i] = TrackOf(tracks[i]);
    return manager->SetMusicStates(music, QVector<int>(states, states + count));
}

CADENZO_API int MMChangeAllMusicState(void* handle, int mask, int on)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->ChangeAllMusicState(mask, on) : MM_ERR_FAIL;
}

CADENZO_API int MMApplyMusicInfo(void* handle, int index, int replaceMask)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->ApplyMusicInfo(index, replaceMask) : MM_ERR_FAIL;
}

CADENZO_API int MMGetWaitingMusicCount(void* handle, int replaceMask)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->WaitingMusicCount(replaceMask) : 0;
}

CADENZO_API int MMGetMusicWaiting(void* handle, void* music, int replaceMask)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->MusicWaiting(TrackOf(music), replaceMask) : MM_ERR_FAIL;
}

CADENZO_API int MMGetAppliedMusicInfo(void* handle, void* music, int replaceMask, int view, tagMMusicInfo* out)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->GetAppliedMusicInfo(TrackOf(music), replaceMask, view, out) : MM_ERR_FAIL;
}

CADENZO_API int MMApplyiTunesMusicInfo(void* handle, void* music, int flags, int replaceMask)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->ApplyiTunesMusicInfo(TrackOf(music), flags, replaceMask) : MM_ERR_FAIL;
}

CADENZO_API int MMSetUserMusicInfo(void* handle, void* music, int mask, const char** values)
{
    CMusicManage* manager = ManagerOf(handle);
    return manager ? manager->SaveUserMusicInfo(TrackOf(music), mask, values) : MM_ERR_FAIL;
}

} // extern "C"
