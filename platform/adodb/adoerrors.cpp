// The Errors and Properties collections of the ADO objects.
#include "adodb/adoobjects.h"
#include "tamlib/strconv.h"

namespace adocore::objects {

namespace {

class ErrorImpl : public ComObject<Error> {
public:
    explicit ErrorImpl(ErrorRecord r) : r_(std::move(r)) {}
    int32_t GetNumber() override { return r_.hr; }
    _bstr_t GetSource() override { return _bstr_t(r_.source.c_str()); }
    _bstr_t GetDescription() override { return _bstr_t(r_.description.c_str()); }
    _bstr_t GetSQLState() override { return _bstr_t(r_.sqlState.c_str()); }
    int32_t GetNativeError() override { return r_.nativeError; }

private:
    ErrorRecord r_;
};

class ErrorsImpl : public ComObject<Errors> {
public:
    explicit ErrorsImpl(std::shared_ptr<ErrorList> list) : list_(std::move(list)) {}
    int32_t GetCount() override
    {
        std::lock_guard g(list_->lock);
        return static_cast<int32_t>(list_->records.size());
    }
    ErrorPtr GetItem(const _variant_t& index) override
    {
        Index ix = ReadIndex(index);
        std::lock_guard g(list_->lock);
        if (ix.byName || ix.ordinal < 0 || ix.ordinal >= static_cast<int64_t>(list_->records.size()))
            Raise(adErrItemNotFound, u"Item cannot be found in the collection corresponding to the requested name or "
                                     u"ordinal.", u"ADODB.Errors");
        ErrorPtr e(new ErrorImpl(list_->records[ix.ordinal]), false);
        return e;
    }
    void Clear() override { list_->set({}); }

private:
    std::shared_ptr<ErrorList> list_;
};

DataTypeEnum TypeOfValue(const Value& v)
{
    switch (v.kind) {
    case Value::Kind::Int: return adInteger;
    case Value::Kind::Bool: return adBoolean;
    case Value::Kind::Double: return adDouble;
    case Value::Kind::Text: return adBSTR;
    case Value::Kind::Date: return adDate;
    default: return adVariant;
    }
}

class PropertyImpl : public ComObject<Property> {
public:
    PropertyImpl(std::shared_ptr<PropertyBag> bag, size_t i) : bag_(std::move(bag)), i_(i) {}
    _bstr_t GetName() override { return _bstr_t(bag_->entries[i_].name.c_str()); }
    _variant_t GetValue() override { return bag_->entries[i_].value; }
    void PutValue(const _variant_t& value) override
    {
        bag_->entries[i_].value = value;
        if (bag_->onPut)
            bag_->onPut(bag_->entries[i_]);
    }
    DataTypeEnum GetType() override { return bag_->entries[i_].type; }
    int32_t GetAttributes() override { return bag_->entries[i_].attributes; }

private:
    std::shared_ptr<PropertyBag> bag_;
    size_t i_;
};

class PropertiesImpl : public ComObject<Properties> {
public:
    explicit PropertiesImpl(std::shared_ptr<PropertyBag> bag) : bag_(std::move(bag)) {}
    int32_t GetCount() override { return static_cast<int32_t>(bag_->entries.size()); }
    PropertyPtr GetItem(const _variant_t& index) override
    {
        Index ix = ReadIndex(index);
        size_t n = bag_->entries.size();
        if (ix.byName) {
            for (size_t i = 0; i < n; ++i)
                if (TamLib500::EqualsNoCase(bag_->entries[i].name, ix.name))
                    return PropertyPtr(new PropertyImpl(bag_, i), false);
        } else if (ix.ordinal >= 0 && ix.ordinal < static_cast<int64_t>(n)) {
            return PropertyPtr(new PropertyImpl(bag_, static_cast<size_t>(ix.ordinal)), false);
        }
        NotFound(SRC_PROPERTIES);
    }
    void Refresh() override {}

private:
    std::shared_ptr<PropertyBag> bag_;
};

}  // namespace

ErrorsPtr MakeErrors(std::shared_ptr<ErrorList> list) { return ErrorsPtr(new ErrorsImpl(std::move(list)), false); }

void AddProperties(PropertyBag& bag, const std::vector<dbprov::Property>& props)
{
    bag.entries.reserve(bag.entries.size() + props.size());
    for (const auto& p : props) {
        bool replaced = false;
        for (auto& e : bag.entries)
            if (TamLib500::EqualsNoCase(e.name, p.name)) {
                e.value = ValueToVariant(p.value);
                replaced = true;
            }
        if (!replaced)
            bag.entries.push_back({p.name, ValueToVariant(p.value), TypeOfValue(p.value), p.attributes});
    }
}

PropertiesPtr MakeProperties(std::shared_ptr<PropertyBag> bag)
{
    return PropertiesPtr(new PropertiesImpl(std::move(bag)), false);
}

}  // namespace adocore::objects
