#include "controller/messages.h"

#include "core/files/file_io.h"

namespace vemor {

std::string WindowReason(const std::error_code& ec) {
  if (ec.category() == make_error_code(FileError::NotRegularFile).category()) {
    switch (static_cast<FileError>(ec.value())) {
      case FileError::NotRegularFile:
        return "это не обычный файл";
      case FileError::WorkFileChanged:
        return "рабочий файл изменён другой программой";
      case FileError::WorkFolderIsLink:
        return "папка рабочих файлов — символическая ссылка";
      case FileError::WorkFolderForeign:
        return "папка рабочих файлов принадлежит другому пользователю";
      case FileError::NoFreeWorkFile:
        return "все рабочие файлы заняты другими окнами";
      case FileError::ShrankWhileRead:
        return "файл стал короче во время чтения";
      case FileError::BackupNameTaken:
        return "под именем резервной копии уже есть другой файл";
      case FileError::LinkOnTheWay:
        return "папка на пути к файлу — символическая ссылка";
      case FileError::FolderRemoved:
        return "папка файла удалена";
      case FileError::FolderNotSynced:
        return "файл на месте, но его папку не удалось записать на диск";
    }
    return "ошибка файла " + std::to_string(ec.value());
  }
  if (ec == std::errc::not_enough_memory) return "не хватило памяти";
  return ec.message();
}

}  // namespace vemor
