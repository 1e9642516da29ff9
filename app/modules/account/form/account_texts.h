/*
 * Shared labels, hints and messages as inline constants, so every source file that includes them
 * uses the same objects.
 */
#pragma once
// The texts the account screens show in more than one place.

#include <QString>

namespace app::account_form::texts {

inline const QString email = QStringLiteral("邮箱");
inline const QString password = QStringLiteral("密码");
inline const QString cancel = QStringLiteral("取消");
inline const QString login = QStringLiteral("登录");
inline const QString registerNew = QStringLiteral("注册新账号");
inline const QString save = QStringLiteral("保存");
inline const QString logout = QStringLiteral("退出登录");
// The minimum of 6 is also written in passwordHint and in the error table's password messages, so
// a new minimum has to be changed in each of them.
inline const QString newPasswordHint = QStringLiteral("新密码（至少 6 位）");
// Ends in a full-width colon, as resetFailed and changeFailed do, so it reads as a lead-in to a
// reason; `failed` has no colon and is a whole message.
inline const QString removeFailed = QStringLiteral("删除失败：");
inline const QString repeatNewPassword = QStringLiteral("再次输入新密码");
inline const QString repeatPassword = QStringLiteral("再次输入密码");
inline const QString changePassword = QStringLiteral("修改密码");
inline const QString code = QStringLiteral("验证码");
inline const QString resetFailed = QStringLiteral("重置失败：");
inline const QString badEmail = QStringLiteral("邮箱格式不正确");
inline const QString enterEmailCode = QStringLiteral("请输入邮箱验证码");
inline const QString devices = QStringLiteral("设备管理");
inline const QString confirmPassword = QStringLiteral("确认密码");
inline const QString loginFailed = QStringLiteral("登录失败");
inline const QString registeredEmail = QStringLiteral("注册邮箱");
inline const QString registerButton = QStringLiteral("注册");
inline const QString nickname = QStringLiteral("昵称");
inline const QString newEmail = QStringLiteral("新邮箱");
inline const QString newPassword = QStringLiteral("新密码");
// Both loc and errMsg fall back to this text, for an unmapped server error without Chinese
// characters and for an error that is not a server answer. Rewording it changes both.
inline const QString failed = QStringLiteral("操作失败");
inline const QString resetTitle = QStringLiteral("找回密码");
inline const QString forgotPassword = QStringLiteral("忘记密码");
inline const QString forceExit = QStringLiteral("强制退出");
inline const QString passwordHint = QStringLiteral("密码（至少 6 位）");
inline const QString passwordReset = QStringLiteral("密码已重置，请重新登录");
inline const QString oldPassword = QStringLiteral("原密码");
inline const QString close = QStringLiteral("关闭");
inline const QString changeFailed = QStringLiteral("修改失败：");
inline const QString change = QStringLiteral("修改");
inline const QString passwordsDiffer = QStringLiteral("两次密码不一致");
inline const QString dot = QStringLiteral("·");

}  // namespace app::account_form::texts
